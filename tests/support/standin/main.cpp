// A released program as update tests need one: a real ELF program with the build's release
// note, which the tests copy and rename, then give a name and version by rewriting the note.
// When run it writes "<its folder>/<its name>.ran": the version of its own note and its
// arguments, one per line, put in place whole.
#include <cstdio>
#include <cstring>
#include <string>

// The note the build writes; its description follows the 16 bytes of sizes, type and owner.
extern "C" const char nuv_release_note[];

int main(int argc, char** argv) {
    const char* name = nuv_release_note + 16;
    const char* version = name + std::strlen(name) + 1;
    const std::string self = argv[0];
    const std::string record = self + ".ran";
    const std::string part = record + ".part";
    std::FILE* out = std::fopen(part.c_str(), "w");
    if (!out) return 1;
    std::fprintf(out, "%s\n", version);
    for (int i = 1; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
    if (std::fclose(out) != 0) return 1;
    return std::rename(part.c_str(), record.c_str()) == 0 ? 0 : 1;
}
