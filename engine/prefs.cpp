/*
 * Keeps typed preferences in memory and stores them as one versioned JSON file. Open reads the
 * file through Load, which lets EntriesFromJson check the whole document; if it does not fit, the
 * file is moved aside under a free name and the store starts empty. Setters and deletions change
 * only entries_, until Save writes all of it to a temporary file and renames that over the old
 * one. DiscardUnsaved goes back to the last saved state: the file, or savedEntries_ when the store
 * has no path. Failures are kept as text in lastError_.
 */
#include "engine/prefs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>

#include <nlohmann/json.hpp>

#include "engine/reflect.h"

namespace engine {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

using Entry = std::variant<int, float, std::string>;
using Entries = std::map<std::string, Entry, std::less<>>;

// EntriesToJson writes this number and EntriesFromJson demands it, so raising it makes Load treat
// every older file as corrupt unless reading learns the old number too.
constexpr int kFormatVersion = 1;
// Bounds the search in MoveAside, so a folder full of earlier corrupt files ends in an error
// message.
constexpr int kMaxAsideNames = 10000;

std::string Quoted(const fs::path& p) { return "\"" + p.string() + "\""; }

// Keys may hold anything; JSON quoting keeps the message readable.
// A long key is cut: the message stays short whatever the file holds.
std::string QuotedKey(const std::string& key) {
    // Counted in bytes, so the cut may split a UTF-8 character; the replace handler turns the
    // broken tail into a replacement mark instead of throwing. The dots go in before the closing
    // quote: a key of 45 letters shows its first 40, then "..." inside the quotes.
    constexpr size_t kShown = 40;
    std::string q = json(key.substr(0, kShown)).dump(-1, ' ', false, json::error_handler_t::replace);
    if (key.size() > kShown) q.insert(q.size() - 1, "...");
    return q;
}

std::string ErrnoText(int err) { return std::strerror(err); }

// Makes the file show the short decimal a person would expect: 0.1f is written as 0.1, while
// widening it directly to double would print 0.10000000149011612.
json FloatToJson(float f) {
    // JSON has no numbers for these, and the library would dump them as null, so they become
    // strings that EntriesFromJson turns back into floats.
    if (std::isnan(f)) return "nan";
    if (std::isinf(f)) return f > 0 ? "inf" : "-inf";
    // The float's shortest text read as a double prints as that same short text. If that double
    // ever failed to come back as the same float, the exact double of the float is written instead.
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, f);
    double d = 0;
    std::from_chars(buf, res.ptr, d);
    // The sign is compared as well because -0.0 == 0.0 holds, so the value test alone would let a
    // lost minus sign through.
    if (static_cast<float>(d) != f || std::signbit(d) != std::signbit(f)) d = f;
    return d;
}

// Fills out from a parsed document; returns where it does not fit, empty when it does.
std::string EntriesFromJson(const json& doc, Entries& out) {
    // The checks stop at the first misfit and may leave out partly filled; Load clears it before
    // anyone sees it.
    if (!doc.is_object()) return "the top level is not an object";
    const auto version = doc.find("version");
    if (version == doc.end()) return "\"version\" is missing";
    // An integer is required here: 1.0 and "1" are both turned down.
    if (!version->is_number_integer() || version->get<long long>() != kFormatVersion)
        return "\"version\" is " + JsonExcerpt(*version) + ", not 1";
    const auto list = doc.find("entries");
    if (list == doc.end() || !list->is_object()) return "\"entries\" is missing or not an object";

    for (const auto& [key, item] : list->items()) {
        const std::string where = "entry " + QuotedKey(key) + ": ";
        if (!item.is_object()) return where + "not an object";
        const auto type = item.find("type");
        if (type == item.end() || !type->is_string()) return where + "\"type\" is missing or not a string";
        const auto value = item.find("value");
        if (value == item.end()) return where + "\"value\" is missing";
        const auto& typeName = type->get_ref<const std::string&>();

        if (typeName == "int") {
            bool fits = false;
            long long v = 0;
            // Unsigned must be tested first, because is_number_integer is also true for unsigned
            // values. Read as long long, 18446744073709551615 would wrap to -1 and pass the range
            // test below; here it is compared unsigned and refused.
            if (value->is_number_unsigned()) {
                const auto u = value->get<unsigned long long>();
                fits = u <= static_cast<unsigned long long>(std::numeric_limits<int>::max());
                v = static_cast<long long>(fits ? u : 0);
            } else if (value->is_number_integer()) {
                v = value->get<long long>();
                fits = v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
            }
            if (!fits) return where + "int value " + JsonExcerpt(*value) + " is not an integer in the int range";
            out.emplace(key, static_cast<int>(v));
        } else if (typeName == "float") {
            if (value->is_number()) {
                const auto d = value->get<double>();
                const auto f = static_cast<float>(d);
                // A number such as 1e39 fits a double but becomes infinite as a float. Refusing it
                // keeps infinity reserved for the explicit "inf" strings.
                if (std::isinf(f)) return where + "float value " + JsonExcerpt(*value) + " is out of the float range";
                out.emplace(key, f);
            } else if (value->is_string() && *value == "nan") {
                out.emplace(key, std::numeric_limits<float>::quiet_NaN());
            } else if (value->is_string() && *value == "inf") {
                out.emplace(key, std::numeric_limits<float>::infinity());
            } else if (value->is_string() && *value == "-inf") {
                out.emplace(key, -std::numeric_limits<float>::infinity());
            } else {
                return where + "float value " + JsonExcerpt(*value) + " is not a number, \"nan\", \"inf\" or \"-inf\"";
            }
        } else if (typeName == "string") {
            if (!value->is_string()) return where + "string value " + JsonExcerpt(*value) + " is not a string";
            out.emplace(key, value->get<std::string>());
        } else {
            // An unknown type fails the whole file rather than being skipped, since a skipped
            // entry would be lost for good at the next Save.
            return where + "unknown type " + JsonExcerpt(*type);
        }
    }
    return {};
}

json EntriesToJson(const Entries& entries) {
    // Made an object explicitly: a default json is null, so an empty store would write "entries":
    // null, which EntriesFromJson refuses.
    json list = json::object();
    for (const auto& [key, entry] : entries) {
        json item;
        if (const int* i = std::get_if<int>(&entry)) {
            // The library reads a braced list of pairs that each start with a string as an object,
            // so this gives {"type": "int", "value": 5} for an int of 5.
            item = {{"type", "int"}, {"value", *i}};
        } else if (const float* f = std::get_if<float>(&entry)) {
            item = {{"type", "float"}, {"value", FloatToJson(*f)}};
        } else {
            item = {{"type", "string"}, {"value", std::get<std::string>(entry)}};
        }
        list[key] = std::move(item);
    }
    return {{"version", kFormatVersion}, {"entries", std::move(list)}};
}

// Gives the corrupt file a free name beside it. link() refuses a name that is taken, so an
// earlier corrupt file is never replaced; rename is the fallback where hard links are missing.
bool MoveAside(const fs::path& file, fs::path& moved, std::string& error) {
    // Numbers are tried upward from 1: with .corrupt-1 and .corrupt-2 present, the file becomes
    // .corrupt-3.
    for (int n = 1; n <= kMaxAsideNames; ++n) {
        fs::path target = file;
        target += ".corrupt-" + std::to_string(n);
        // The link gives the file a second name, and the unlink then removes the first, so its
        // content has a name at every moment.
        if (::link(file.c_str(), target.c_str()) == 0) {
            if (::unlink(file.c_str()) != 0) {
                // The error text is taken before the cleanup, which may change errno. Removing the
                // new link leaves the file under its own name alone.
                error = ErrnoText(errno);
                ::unlink(target.c_str());
                return false;
            }
            moved = target;
            return true;
        }
        const int err = errno;
        if (err == EEXIST) continue;
        // These codes mean that a hard link cannot be made here, not that the name is taken.
        // ENOTSUP and EOPNOTSUPP are equal on Linux but may differ on other systems.
        if (err == EPERM || err == EXDEV || err == ENOTSUP || err == EOPNOTSUPP || err == EMLINK) {
            std::error_code ec;
            // rename would replace an existing target, so the name is looked up first.
            // symlink_status does not follow links, so a dangling link also counts as taken.
            if (fs::symlink_status(target, ec).type() != fs::file_type::not_found) continue;
            if (::rename(file.c_str(), target.c_str()) == 0) {
                moved = target;
                return true;
            }
            error = ErrnoText(errno);
            return false;
        }
        error = ErrnoText(err);
        return false;
    }
    error = "every name up to .corrupt-" + std::to_string(kMaxAsideNames) + " is taken";
    return false;
}

// Loads file into out (empty on any error). Returns the error message, empty on success.
std::string Load(const fs::path& file, Entries& out) {
    out.clear();
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    // A missing file is the normal first start and gives no message. It is tested before ec
    // because status may set ec for a missing file as well.
    if (status.type() == fs::file_type::not_found) return {};
    if (ec) return "prefs file " + Quoted(file) + " cannot be examined: " + ec.message() + "; starting empty";
    // A folder or device is not something this store wrote, and reading a pipe could block, so it
    // is neither opened nor moved.
    if (status.type() != fs::file_type::regular)
        return "prefs file " + Quoted(file) + " is not a regular file; left in place; starting empty";

    std::string problem;
    const char* state = "is corrupt";
    std::string text;
    {
        // The inner scope closes the stream before MoveAside renames the file.
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            state = "cannot be read";
            problem = std::string("open failed: ") + ErrnoText(errno);
        } else {
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            if (in.bad()) {
                state = "cannot be read";
                problem = std::string("read failed: ") + ErrnoText(errno);
            }
        }
    }

    if (problem.empty()) {
        try {
            // parse_error derives from json::exception, so its handler has to come first or the
            // byte position would be lost.
            const json doc = json::parse(text);
            const std::string place = EntriesFromJson(doc, out);
            if (!place.empty()) problem = place;
        } catch (const json::parse_error& e) {
            // what() reads "[json.exception.parse_error.101] parse error at line L, column C: ...".
            std::string what = e.what();
            // Drops the library's bracketed prefix, so the message keeps only the readable part.
            if (const auto close = what.find("] "); what.starts_with("[json.") && close != std::string::npos)
                what.erase(0, close + 2);
            problem = "at byte " + std::to_string(e.byte) + ": " + what;
        } catch (const json::exception& e) {
            problem = e.what();
        }
    }
    if (problem.empty()) return {};

    // Entries accepted before the bad one are dropped too: the caller gets the whole file or
    // nothing.
    out.clear();
    std::string message = "prefs file " + Quoted(file) + " " + state + " (" + problem + "); ";
    fs::path moved;
    std::string moveError;
    if (MoveAside(file, moved, moveError))
        message += "moved aside to " + Quoted(moved);
    else
        message += "could not move it aside: " + moveError;
    return message + "; starting empty";
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped, and a call
// interrupted by a signal is repeated. On false, errno still holds the reason for the caller.
bool WriteAll(int fd, const std::string& text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// The name stays in the target's folder, and so on its file system, which rename needs. The suffix
// is appended, not swapped for the extension: prefs.json gives prefs.json.tmp.
fs::path PrefsStore::TempFile(const fs::path& file) {
    fs::path tmp = file;
    tmp += ".tmp";
    return tmp;
}

// Drops everything held for the previous path, unsaved changes included. An empty path gives a
// store that lives in memory only. A returned message does not make the store unusable: it is then
// empty and can be filled and saved.
std::string PrefsStore::Open(const fs::path& path) {
    file_ = path;
    savedEntries_.clear();
    if (file_.empty()) {
        entries_.clear();
        lastError_.clear();
        return {};
    }
    lastError_ = Load(file_, entries_);
    return lastError_;
}

// A key has one value of one type: setting a string on a key that held an int replaces both. The
// lookup takes the string_view as it is, so a std::string is built only for a new key.
template <class T>
void PrefsStore::Set(std::string_view key, T v) {
    if (const auto it = entries_.find(key); it != entries_.end())
        it->second = std::move(v);
    else
        entries_.emplace(std::string(key), std::move(v));
}

void PrefsStore::SetInt(std::string_view key, int v) { Set(key, v); }
void PrefsStore::SetFloat(std::string_view key, float v) { Set(key, v); }
void PrefsStore::SetString(std::string_view key, std::string v) { Set(key, std::move(v)); }

// No conversion is made between types: a key holding the float 3 gives def here, just like a
// missing key. TypeOf tells the two cases apart.
int PrefsStore::GetInt(std::string_view key, int def) const {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return def;
    const int* v = std::get_if<int>(&it->second);
    return v ? *v : def;
}

float PrefsStore::GetFloat(std::string_view key, float def) const {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return def;
    const float* v = std::get_if<float>(&it->second);
    return v ? *v : def;
}

std::string PrefsStore::GetString(std::string_view key, std::string def) const {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return def;
    const std::string* v = std::get_if<std::string>(&it->second);
    return v ? *v : def;
}

bool PrefsStore::HasKey(std::string_view key) const { return entries_.find(key) != entries_.end(); }

PrefType PrefsStore::TypeOf(std::string_view key) const {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return PrefType::None;
    // The cases follow the order of the alternatives in Entry: int, float, string. Reordering the
    // variant means changing them too.
    switch (it->second.index()) {
        case 0:
            return PrefType::Int;
        case 1:
            return PrefType::Float;
        default:
            return PrefType::String;
    }
}

void PrefsStore::DeleteKey(std::string_view key) {
    if (const auto it = entries_.find(key); it != entries_.end()) entries_.erase(it);
}

void PrefsStore::DeleteAll() { entries_.clear(); }

// The keys come out sorted, as the map keeps them, and are copies that stay usable while entries
// are deleted.
std::vector<std::string> PrefsStore::Keys() const {
    std::vector<std::string> keys;
    keys.reserve(entries_.size());
    for (const auto& [key, entry] : entries_) keys.push_back(key);
    return keys;
}

// The order of the steps keeps a crash from leaving half a file: the temporary file is written and
// flushed in full before the rename puts it in the old one's place. Until then a failure leaves
// the old file as it was.
bool PrefsStore::Save() {
    lastError_.clear();
    if (file_.empty()) {
        // Without a file this copy plays its part, and DiscardUnsaved restores it.
        savedEntries_ = entries_;
        return true;
    }
    const auto fail = [&](const std::string& what) {
        lastError_ = "could not save prefs file " + Quoted(file_) + ": " + what;
        return false;
    };

    // Bad UTF-8 is replaced rather than failing, so one odd string cannot block every other key.
    std::string text = EntriesToJson(entries_).dump(2, ' ', false, json::error_handler_t::replace);
    text += '\n';

    const fs::path folder = file_.parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        // Folders that already exist are not an error, so this runs on every save.
        fs::create_directories(folder, ec);
        if (ec) return fail("cannot create folder " + Quoted(folder) + ": " + ec.message());
    }

    const fs::path tmp = TempFile(file_);
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail("cannot open " + Quoted(tmp) + ": " + ErrnoText(errno));
    // Without the fsync the rename could reach the disk before the data, and a power cut could
    // leave an empty file under the real name.
    if (!WriteAll(fd, text) || ::fsync(fd) != 0) {
        // errno is copied first because close and unlink may overwrite it.
        const int err = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        return fail("cannot write " + Quoted(tmp) + ": " + ErrnoText(err));
    }
    // Some file systems report a failed write only at close, so this result also decides whether
    // the old file may be replaced.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        return fail("cannot close " + Quoted(tmp) + ": " + ErrnoText(err));
    }
    if (::rename(tmp.c_str(), file_.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        return fail("cannot rename " + Quoted(tmp) + " over it: " + ErrnoText(err));
    }

    // The rename is durable only once the folder's entry is on disk.
    const fs::path dir = folder.empty() ? fs::path(".") : folder;
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // From here on the new file is already in place; false means only that it may not survive a
    // power cut, hence "written, but" in the message.
    if (dirFd < 0) return fail("written, but cannot open folder " + Quoted(dir) + " to flush it: " + ErrnoText(errno));
    const bool flushed = ::fsync(dirFd) == 0;
    const int err = errno;
    ::close(dirFd);
    if (!flushed) return fail("written, but flushing folder " + Quoted(dir) + " failed: " + ErrnoText(err));
    return true;
}

// Reads the file again, so changes another program made to it since the last Save come in as well.
// If the file is gone the store becomes empty.
std::string PrefsStore::DiscardUnsaved() {
    if (file_.empty()) {
        entries_ = savedEntries_;
        return {};
    }
    lastError_ = Load(file_, entries_);
    return lastError_;
}

}  // namespace engine
