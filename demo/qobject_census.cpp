// Loaded into NuvClient by demo/heap_probe.py --count-objects (LD_PRELOAD): keeps the set of
// live QObjects through Qt's object hooks, and writes their count by class when the probe calls
// qobject_census() with gdb, while every thread of the client is stopped.
#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <unordered_set>

// Qt's hook table (qhooks_p.h): slots 3 and 4 are called for every QObject made and destroyed.
extern "C" Q_DECL_IMPORT quintptr qtHookData[];

namespace {

constexpr int kAddQObject = 3;
constexpr int kRemoveQObject = 4;

std::mutex liveLock;
std::unordered_set<QObject*>* live = nullptr;  // never freed: hooks may run until the very end

void Added(QObject* object) {
    std::lock_guard lock(liveLock);
    live->insert(object);
}

void Removed(QObject* object) {
    std::lock_guard lock(liveLock);
    live->erase(object);
}

__attribute__((constructor)) void Install() {
    live = new std::unordered_set<QObject*>;
    qtHookData[kAddQObject] = reinterpret_cast<quintptr>(&Added);
    qtHookData[kRemoveQObject] = reinterpret_cast<quintptr>(&Removed);
}

}  // namespace

// Writes "total N" and one "count class" line per class to `path`; returns N, or -1.
extern "C" __attribute__((visibility("default"), used)) int qobject_census(const char* path) {
    std::map<std::string, int> byClass;
    for (QObject* object : *live) ++byClass[object->metaObject()->className()];
    FILE* file = std::fopen(path, "w");
    if (!file) return -1;
    std::fprintf(file, "total %zu\n", live->size());
    for (const auto& [name, count] : byClass) std::fprintf(file, "%d %s\n", count, name.c_str());
    std::fclose(file);
    return static_cast<int>(live->size());
}
