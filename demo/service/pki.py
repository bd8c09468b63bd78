"""Certificate authorities and certificates made at start with the openssl command line."""

import os
import subprocess


def _openssl(*args):
    subprocess.run(["openssl", *args], check=True, capture_output=True)


def make_ca(folder, name, common_name):
    """`name`.crt and `name`.key in `folder`: a new self-signed authority (P-256, 30 days)."""
    os.makedirs(folder, exist_ok=True)
    _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", os.path.join(folder, name + ".key"),
             "-out", os.path.join(folder, name + ".crt"), "-days", "30",
             "-subj", "/CN=" + common_name,
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign")


def make_certificate(folder, ca, name, usage, alt_names=()):
    """`name`.crt and `name`.key signed by the authority `ca` of the same folder. `usage` is
    serverAuth or clientAuth; `alt_names` are subjectAltName entries ("DNS:x", "IP:y")."""
    key, csr, crt = (os.path.join(folder, name + ext) for ext in (".key", ".csr", ".crt"))
    ext = os.path.join(folder, name + ".ext")
    with open(ext, "w") as f:
        f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyAgreement\n"
                "extendedKeyUsage=%s\n" % usage)
        if alt_names:
            f.write("subjectAltName=%s\n" % ",".join(alt_names))
    _openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", key, "-out", csr, "-subj", "/CN=" + name)
    _openssl("x509", "-req", "-in", csr, "-CA", os.path.join(folder, ca + ".crt"),
             "-CAkey", os.path.join(folder, ca + ".key"), "-CAcreateserial", "-out", crt,
             "-days", "30", "-extfile", ext)
    os.remove(csr)
    os.remove(ext)
    os.chmod(key, 0o600)
