"""The service's web host: the account API, the version answers, get_qos and the boards.

HTTPS (with a certificate from the authority made at start) and plain HTTP answer the same
requests, on ports 443 and 80 of the web host's address. A form whose fields are not the
documented ones, in the documented order and encoding, is answered with an empty body and
status 400 and reported as a protocol error: the client's mistakes show instead of passing.
"""

import http.server
import re
import ssl
import threading
import urllib.parse

from . import accounts

CONTENTS = "/service/vodo/vodo_cs_contents.php"
KILL = "/service/vodo/kill_loggedin.php"
QOS = "/service/vodo/get_qos.php"
MAX_BODY = 1 << 20  # no form of the client comes near

# The field names of each request, in order, by the value of "content".
FORMS = {
    "available_chk": (["vodo_id", "vodo_password", "content"],
                      ["vodo_id", "vodo_password", "dynamic", "content"]),
    "goodserver": (["vodo_id", "vodo_password", "content"],
                   ["vodo_id", "vodo_password", "dynamic", "content"]),
    "get_parent_id": (["vodo_id", "content"],),
    "dynamic_product_list": (["content"],),
    "current_version": (["content"],),
    "update_file_list": (["content"],),
    "tap_file_list": (["content", "arch"],),
    "login": (["vodo_id", "vodo_password", "content", "url"],),
}
# Values the client encodes: its escape keeps these bytes and writes "%xx" in lower case.
ENCODED = re.compile(r"^(?:[!'()*\-./0-9:A-Z_a-z~]|%[0-9a-f]{2})*$")
FIELDS_ENCODED = {"vodo_id", "vodo_password", "dynamic", "url"}

BOARDS = {
    "notice": ["[공지] 데모 서비스에 오신 것을 환영합니다",
               "[안내] 데모 계정: nuvdemo (고정IP), nuvdyn (유동IP)",
               "[안내] 이 서비스는 네트워크 네임스페이스 안에서만 동작합니다"],
    "faq": ["Q. IP는 어떻게 바꾸나요? IP변경 버튼, 더블클릭, 핫키(Alt+P)",
            "Q. 바뀐 IP는 어디서 보나요? 에코 서비스가 보는 주소가 바뀝니다"],
}


class FormError(Exception):
    pass


def parse_form(body, encoding="utf-8"):
    """[(name, value)] of an url-encoded body, keeping order; FormError when it is not one."""
    try:
        text = body.decode("ascii")
    except UnicodeDecodeError:
        raise FormError("the body is not ASCII (values must be escaped)") from None
    fields = []
    for part in text.split("&"):
        name, sep, value = part.partition("=")
        if not sep:
            raise FormError("field %r has no '='" % part)
        fields.append((name, value))
    return fields


def html_page(title, lines):
    items = "".join("<p>%s</p>" % line for line in lines)
    return ('<html><head><meta charset="utf-8"><title>%s</title></head>'
            '<body style="font-size:12px">%s</body></html>' % (title, items))


class WebApi:
    def __init__(self, events, address, tunnel_server, client_version, sessions=None,
                 certificate=None, key=None, https_port=443, http_port=80):
        """`tunnel_server` is the goodserver answer; `sessions` the session server, asked
        whether a dynamic-IP account is still logged in."""
        self.events = events
        self.tunnel_server = tunnel_server
        self.client_version = client_version
        self.sessions = sessions
        self._servers = []
        handler = self._handler_class()
        http.server.ThreadingHTTPServer.allow_reuse_address = True
        if certificate:
            secure = http.server.ThreadingHTTPServer((address, https_port), handler)
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(certificate, key)
            secure.socket = context.wrap_socket(secure.socket, server_side=True)
            secure.scheme = "https"
            self._servers.append(secure)
        plain = http.server.ThreadingHTTPServer((address, http_port), handler)
        plain.scheme = "http"
        self._servers.append(plain)
        self.ports = {s.scheme: s.server_address[1] for s in self._servers}
        for server in self._servers:
            server.daemon_threads = True
            threading.Thread(target=server.serve_forever, daemon=True).start()

    def shutdown(self):
        for server in self._servers:
            server.shutdown()
            server.server_close()

    # ---- answers --------------------------------------------------------------------------

    def answer_contents(self, fields):
        names = [n for n, _ in fields]
        values = dict(fields)
        content = values.get("content", "")
        if content not in FORMS or names not in [list(f) for f in FORMS[content]]:
            raise FormError("fields %s do not make a known request" % names)
        for name, value in fields:
            if name in FIELDS_ENCODED and not ENCODED.match(value):
                raise FormError("%s=%s is not escaped as the client must" % (name, value))
        text = {n: urllib.parse.unquote(v, errors="strict") for n, v in fields}
        login_id = text.get("vodo_id", "")
        account = accounts.by_id(login_id)
        if content == "current_version":
            return self.client_version
        if content == "dynamic_product_list":
            return ",".join("%s:%s" % p for p in accounts.DYNAMIC_PRODUCTS)
        if content in ("update_file_list", "tap_file_list"):
            return ""
        if content == "get_parent_id":
            return account.parent if account else ""
        if content == "login":
            return html_page("누브존", ["로그인 되었습니다: " + login_id])
        state = self.account_state(account, text.get("vodo_password", ""),
                                   text.get("dynamic"))
        if content == "available_chk":
            return state
        # goodserver: a server only for an account that may connect.
        return self.tunnel_server if state in ("OK", "dynamicOK") else ""

    def account_state(self, account, password, dynamic_code):
        if account is None:
            return "NO_EXIST_ID"
        if account.password != password:
            return "NOT_CORRECT_PASSWORD"
        if dynamic_code is None:
            return "NO_IP" if account.is_dynamic else "OK"
        if not account.is_dynamic or dynamic_code != account.dynamic_code:
            return "DYNAMIC_NO_IP"
        live = self.sessions.logged_in(account.id) if self.sessions else []
        if live:
            return "DYNAMIC_ALEADY_LOGGED_IN:sid=%d" % live[0]
        return "dynamicOK"

    def answer_kill(self, fields):
        names = [n for n, _ in fields]
        if names[:2] != ["vodo_id", "vodo_password"]:
            raise FormError("fields %s do not end a connection" % names)
        values = {n: urllib.parse.unquote(v) for n, v in fields}
        account = accounts.by_id(values["vodo_id"])
        if account is None or account.password != values["vodo_password"]:
            return "NO_EXIST_ID"
        wanted = values.get("sid", "")
        ended = self.sessions.end(wanted, "duplicate") if self.sessions and wanted else 0
        return "SUCCESS" if ended else "FAIL"

    @staticmethod
    def answer_qos(body):
        """(user, answer): the account's bandwidth limit in Mbit/s, 0 for none."""
        # The plain post's body is code page 949; the user name may come escaped or not.
        text = body.decode("cp949", "replace")
        if not text.startswith("id="):
            raise FormError("get_qos body %r does not start with id=" % text)
        user = urllib.parse.unquote(text[3:])
        account = accounts.by_tunnel_user(user)
        return user, str(account.bandwidth_mbit if account else 0)

    # ---- HTTP -----------------------------------------------------------------------------

    def _handler_class(self):
        api = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.0"

            def log_message(self, *args):
                pass

            def send_text(self, status, text, content_type="text/plain; charset=utf-8"):
                data = text.encode("utf-8")
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def do_POST(self):
                try:
                    length = int(self.headers.get("Content-Length") or 0)
                except ValueError:
                    length = -1
                if not 0 <= length <= MAX_BODY:
                    api.events.add("protocol_error", where="web", path=self.path,
                                   what="body length %s" % self.headers.get("Content-Length"))
                    return self.send_text(400, "")
                body = self.rfile.read(length)
                path = urllib.parse.urlsplit(self.path).path
                scheme = self.server.scheme
                fields = []
                try:
                    if "application/x-www-form-urlencoded" not in (
                            self.headers.get("Content-Type") or "").lower():
                        api.events.add("protocol_error", where="web", path=path,
                                       what="no form content type")
                    if path == CONTENTS:
                        fields = parse_form(body)
                        request = dict(fields).get("content", "")
                        answer = api.answer_contents(fields)
                    elif path == KILL:
                        fields = parse_form(body)
                        request, answer = "kill_loggedin", api.answer_kill(fields)
                    elif path == QOS:
                        request = "get_qos"
                        user, answer = api.answer_qos(body)
                        fields = [("vodo_id", urllib.parse.quote(user))]
                    else:
                        api.events.add("web", scheme=scheme, path=path, status=404)
                        return self.send_text(404, "")
                except FormError as error:
                    api.events.add("protocol_error", where="web", path=path, what=str(error))
                    return self.send_text(400, "")
                shown = "" if request == "login" else answer
                login_id = urllib.parse.unquote(dict(fields).get("vodo_id", ""))
                api.events.add("web", scheme=scheme, request=request, answer=shown, id=login_id)
                self.send_text(200, answer)

            def do_GET(self):
                url = urllib.parse.urlsplit(self.path)
                query = urllib.parse.parse_qs(url.query)
                if url.path == "/latestBoard.php" and query.get("board_id", [""])[0] in BOARDS:
                    board = query["board_id"][0]
                    api.events.add("web", scheme=self.server.scheme, request="board " + board)
                    return self.send_text(200, html_page(board, BOARDS[board]),
                                          "text/html; charset=utf-8")
                if url.path == "/service/vodo/view_faq.php":
                    code = query.get("error_code", ["?"])[0]
                    return self.send_text(200, html_page("FAQ", ["오류 코드 %s 안내" % code]),
                                          "text/html; charset=utf-8")
                api.events.add("web", scheme=self.server.scheme, path=url.path, status=404)
                self.send_text(404, html_page("누브존", ["데모 서비스에 없는 페이지입니다."]),
                               "text/html; charset=utf-8")

        return Handler
