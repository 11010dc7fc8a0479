#pragma once
// The preference store: ints, floats and strings by key, kept in one JSON file.
//
// File shape (version 1):
//   {"version": 1, "entries": {"volume": {"type": "float", "value": 0.8},
//                              "level":  {"type": "int",   "value": 3},
//                              "name":   {"type": "string","value": "Ada"}}}
// A float is a JSON number that reads back to the same float, or one of the strings "nan", "inf",
// "-inf" (JSON has no non-finite numbers). Unknown members are ignored; anything else that does
// not fit makes the whole file corrupt.
//
// Save writes "<file>.tmp" in the same folder, flushes it to disk, renames it over the file and
// flushes the folder, so an interrupted save leaves the old file or the new one whole; a
// temporary file left by a save that was killed is removed when the store opens. A symbolic link
// is saved through: the file it names is replaced and the link stays. A missing file is an empty
// store. A corrupt file is moved aside to "<file>.corrupt-N" (the first N that is free; never
// overwrites) and the store starts empty. A file that cannot be read, or that is not a regular
// file (a folder, a FIFO, a device), is left in place and never written over: the store starts
// empty and its saves fail. Open errors come back as text naming the file and the place, for the
// caller to log; a failed save logs its own error, naming the file and the reason, once until a
// save succeeds or fails for another reason.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace engine {

enum class PrefType { None, Int, Float, String };

class PrefsStore {
public:
    using PrefType = engine::PrefType;

    // In memory, no file: Save succeeds and keeps a snapshot for DiscardUnsaved.
    PrefsStore() = default;

    // Binds the store to a file and loads it. Returns an error message, empty on success; on an
    // error the store is empty and still bound to the file, so the next Save writes a new one.
    std::string Open(const std::filesystem::path& file);

    void SetInt(std::string_view key, int v);
    void SetFloat(std::string_view key, float v);
    void SetString(std::string_view key, std::string v);
    // A key that is missing or holds another type gives the default.
    int GetInt(std::string_view key, int def = 0) const;
    float GetFloat(std::string_view key, float def = 0.f) const;
    std::string GetString(std::string_view key, std::string def = {}) const;

    bool HasKey(std::string_view key) const;
    PrefType TypeOf(std::string_view key) const;  // None when missing
    void DeleteKey(std::string_view key);
    void DeleteAll();
    std::vector<std::string> Keys() const;  // sorted by bytes

    // False on failure, with LastError set and logged (once for a run of the same failure); the
    // old file then stays as it was and the values stay in memory for the next save to write.
    // Strings that are not valid UTF-8 are saved with U+FFFD in place of the bad bytes.
    bool Save();
    const std::string& LastError() const { return lastError_; }  // of the last Open, Save or DiscardUnsaved

    // Drops every write since the last save by reloading what was saved, as a restart after a
    // crash would. Returns the load error, empty on success.
    std::string DiscardUnsaved();

    const std::filesystem::path& File() const { return file_; }                // empty when in memory
    static std::filesystem::path TempFile(const std::filesystem::path& file);  // "<file>.tmp"

private:
    using Entry = std::variant<int, float, std::string>;
    using Entries = std::map<std::string, Entry, std::less<>>;

    template <class T>
    void Set(std::string_view key, T v);

    std::filesystem::path file_;
    Entries entries_;
    Entries savedEntries_;  // the snapshot of an in-memory store
    std::string lastError_;
    bool keepFile_ = false;          // the file could not be read: never write over it
    std::string reportedSaveError_;  // the save error last logged; empty after a success
};

}  // namespace engine
