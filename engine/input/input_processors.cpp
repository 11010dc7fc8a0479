/*
 * Keeps the table of named processor factories and turns a C++ type's name into a short processor
 * name. RegisterProcessor fills the table, the lookups read it, and its size serves as the
 * generation number.
 */
#include "engine/input/input.h"

#include <cxxabi.h>

#include <cstdlib>
#include <string>

#include "engine/core/registry.h"

namespace engine {

namespace {

struct ProcessorTable : NamedTable<ProcessorFactory> {};
ProcessorTable& Processors() {
    static ProcessorTable& table = TheRegistry().Table<ProcessorTable>();
    return table;
}

}  // namespace

void RegisterProcessor(std::string name, ProcessorFactory factory) {
    Processors().Add(std::move(name), std::move(factory));
}

bool HasProcessor(std::string_view name) { return Processors().Contains(name); }
const ProcessorFactory* FindProcessor(std::string_view name) { return Processors().Find(name); }

// Processors are only ever added, so their count tells a binding whether to look again.
uint64_t InputSystem::ProcessorsGeneration() { return Processors().Size(); }

std::string QualifiedTypeName(const std::type_info& t) {
    int status = 0;
    // The demangled text is allocated with malloc, hence the free below, which accepts null; if
    // demangling fails, the raw name is returned.
    char* text = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
    std::string out = status == 0 && text ? text : t.name();
    std::free(text);
    return out;
}

// "game::ScaleProcessor" gives "Scale"; a bare "Processor" stays whole, because the suffix is cut
// only from a longer name.
std::string ProcessorNameFromType(std::string_view qualifiedName) {
    std::string_view n = qualifiedName;
    if (auto colon = n.rfind("::"); colon != std::string_view::npos) n = n.substr(colon + 2);
    constexpr std::string_view suffix = "Processor";
    if (n.size() > suffix.size() && n.substr(n.size() - suffix.size()) == suffix)
        n = n.substr(0, n.size() - suffix.size());
    return std::string(n);
}

}  // namespace engine
