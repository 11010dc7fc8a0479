#pragma once
// hollowlight-run: loads a scene, plays an input script for a given time at a fixed frame
// time, and prints the engine log and every state-machine event and transition.
#include <iosfwd>
#include <string>
#include <vector>

namespace runner {

struct Options {
    std::string scene;
    std::string input;
    double seconds = 10;
    double dt = 1.0 / 60.0;
    std::string prefs;  // empty: the user's data folder
    unsigned long long seed = 12345;
    std::string trace;
    std::string config;  // the settings folder; empty: found as SettingsFolder() says
    std::vector<std::string> watches;
    bool strict = false;     // an error logged during the run fails it
    bool listTypes = false;  // lists the registered types instead of running
    std::string describe;    // describes one type instead of running
    bool help = false;
};

// Returns an error for bad options, else fills `out`.
std::string ParseOptions(int argc, const char* const* argv, Options& out);
std::string Usage();
std::string DefaultPrefsFile();
// The settings folder when none is given: "config" in the working directory, else "config" beside
// the scene's folder (scenes/../config); empty when neither exists.
std::string SettingsFolder(const std::string& scene);

// The type reference: every type a scene can name, and one type's fields, entries and events.
void ListTypes(std::ostream& out);
int Describe(const std::string& type, std::ostream& out, std::ostream& err);

// Runs a scene; readable lines go to `out`, errors to `err`. Returns the exit status.
int Run(const Options& options, std::ostream& out, std::ostream& err);

// Every type of every subsystem, by its scene-file name.
void RegisterAllTypes();

}  // namespace runner
