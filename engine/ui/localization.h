#pragma once
// Localisation: locales, the selected locale, string tables read from JSON files (one file per
// table and locale), synchronous and asynchronous lookups, table loads with progress, and the
// `StringEntryBinder` component that shows one entry for the selected locale.
//
// Configuration comes from the scene's "localization" key:
//   "localization": { "locales": ["en", "ru", "zh-Hans"], "selected": "en", "fallback": "en",
//                     "tables": "localization", "initFrames": 1, "loadFrames": 2 }
// `tables` is a folder (relative to the scene file; the scene's own folder when absent) holding "<Table>_<code>.json" files, each a
// JSON object of entry key -> text. `selected` may be null (no locale selected); it defaults to
// the first locale. A missing entry (or table) of the selected locale is looked up in `fallback`
// when one is given. Initialisation completes `initFrames` frames after configuration; a table
// that is not loaded yet takes `loadFrames` frames to load asynchronously (progress goes up by
// 1 / loadFrames per frame). Synchronous lookups complete both at once.
//
// Everything runs on the main loop; completion callbacks run inside the call that registers them
// (already done) or at the start of the frame in which the operation completes.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/scene.h"
#include "engine/ui/text.h"

namespace engine {

class Localization;
class StringEntryBinder;

struct Locale {
    std::string code;  // "en", "zh-Hans", ...
    bool operator==(const Locale&) const = default;
};

// The entries of one table in one locale.
class StringTable {
public:
    const std::string& Name() const { return name_; }
    const std::string& LocaleCode() const { return locale_; }
    const std::string* Find(std::string_view key) const;  // null when the table has no such entry
    size_t Size() const { return entries_.size(); }

    // Reads a table file: a JSON object of entry key -> string. The error names the file and
    // the place (line and column of malformed JSON, or the entry).
    static std::string Read(const std::filesystem::path& file, std::string name, std::string locale,
                            std::unique_ptr<StringTable>& out);

private:
    std::string name_;
    std::string locale_;
    std::vector<std::pair<std::string, std::string>> entries_;  // sorted by key
};

enum class OperationStatus { None, Succeeded, Failed };

namespace detail {
template <class T>
struct OperationState {
    struct Callback {
        std::weak_ptr<LifeToken> owner;
        std::function<void()> fn;
    };
    bool valid = true;
    bool done = false;
    float progress = 0.f;
    OperationStatus status = OperationStatus::None;
    T result{};
    std::vector<Callback> callbacks;
};
}  // namespace detail

// A handle on an asynchronous operation of the localisation system. Copies share the operation;
// releasing it through any copy makes it invalid for all of them. An invalid handle reports not
// done, progress 0 and an empty result.
template <class T>
class AsyncOperationHandle {
public:
    AsyncOperationHandle() = default;

    bool IsValid() const { return state_ && state_->valid; }
    bool IsDone() const { return IsValid() && state_->done; }
    float PercentComplete() const { return IsValid() ? state_->progress : 0.f; }  // 0 to 1
    OperationStatus Status() const { return IsValid() ? state_->status : OperationStatus::None; }
    bool Succeeded() const { return Status() == OperationStatus::Succeeded; }
    const T& Result() const {
        static const T none{};
        return IsDone() ? state_->result : none;
    }

    // Calls `fn` once when the operation completes: inside this call when it is already done.
    // Not called when `owner` is gone or the operation was released first.
    void Completed(const Object& owner, std::function<void(const AsyncOperationHandle&)> fn) {
        if (!IsValid()) return;
        std::weak_ptr<detail::OperationState<T>> weak = state_;
        auto call = [weak, fn = std::move(fn)] {
            if (auto s = weak.lock()) fn(AsyncOperationHandle(s));
        };
        if (state_->done) {
            if (owner.Alive()) call();
            return;
        }
        state_->callbacks.push_back({owner.Life(), std::move(call)});
    }

    // Releases the operation; false (and nothing happens) when it was not valid.
    bool Release() {
        if (!IsValid()) return false;
        state_->valid = false;
        state_->callbacks.clear();
        return true;
    }

private:
    friend class Localization;
    explicit AsyncOperationHandle(std::shared_ptr<detail::OperationState<T>> s) : state_(std::move(s)) {}
    std::shared_ptr<detail::OperationState<T>> state_;
};

using TableOperation = AsyncOperationHandle<const StringTable*>;
using StringOperation = AsyncOperationHandle<std::optional<std::string>>;

struct LocalizationSettings {
    std::vector<Locale> locales;
    std::optional<std::string> selected;  // none: no locale selected
    std::optional<std::string> fallback;
    std::filesystem::path tables;  // the folder of table files
    int initFrames = 1;
    int loadFrames = 2;
    bool operator==(const LocalizationSettings&) const = default;
};

// The world's localisation system: `world.Module<Localization>()`.
class Localization final : public WorldModule {
public:
    explicit Localization(World& world);
    ~Localization() override;

    // Replaces the configuration: tables are dropped, every operation issued so far becomes
    // invalid and initialisation starts again. The same configuration again changes nothing.
    void Configure(LocalizationSettings settings);
    const LocalizationSettings& Settings() const { return settings_; }

    // There is a locale provider once the system is configured.
    bool HasLocaleProvider() const { return configured_; }
    bool IsInitialized() const { return initialized_; }
    void CompleteInitialization();  // forces it now, as a synchronous lookup does

    const std::vector<Locale>& AvailableLocales() const { return settings_.locales; }
    const Locale* SelectedLocale() const;
    // Selects a locale of the list (null: none) and refreshes every enabled entry binder.
    void SetSelectedLocale(const Locale* locale);
    const Locale* FindLocale(std::string_view code) const;  // exact match

    // The entry for the selected locale (or the fallback); none when neither has it, or when the
    // table or the entry is empty.
    std::optional<std::string> GetLocalizedString(std::string_view table, std::string_view entry);
    // The same, completing at once when the tables it needs are loaded.
    StringOperation GetLocalizedStringAsync(std::string_view table, std::string_view entry);
    // Loads a table for the selected locale (or the fallback when none is selected); the table
    // stays loaded until released. Fails at once with no locale or an empty name.
    TableOperation GetTableAsync(std::string_view table);
    // Drops a table in every locale; operations that loaded it become invalid.
    void ReleaseTable(std::string_view table);
    bool IsTableLoaded(std::string_view table, std::string_view locale) const;

    // Binders register themselves while enabled.
    void AddBinder(StringEntryBinder& b);
    void RemoveBinder(const StringEntryBinder& b);

    void Input() override;  // completes initialisation and loads that are due
    int Priority() const override { return -100; }

private:
    struct Cached {
        std::unique_ptr<StringTable> table;  // null: the file could not be loaded (logged once)
    };
    struct PendingTable {
        std::string table;
        std::string locale;
        int framesLeft = 0;
        std::shared_ptr<detail::OperationState<const StringTable*>> op;
    };
    struct PendingString {
        std::string table;
        std::string entry;
        std::string locale;
        int framesLeft = 0;
        std::shared_ptr<detail::OperationState<std::optional<std::string>>> op;
    };

    const std::string* RequestLocale() const;  // the selected locale's code, else the fallback
    const StringTable* Table(std::string_view table, std::string_view locale);  // loads when needed
    const Cached* FindCached(std::string_view table, std::string_view locale) const;
    std::optional<std::string> Lookup(std::string_view table, std::string_view entry, const std::string* locale);
    bool LookupReady(std::string_view table, std::string_view entry, const std::string* locale) const;
    void InvalidateAll();

    LocalizationSettings settings_;
    bool configured_ = false;
    bool initialized_ = false;
    int initFramesLeft_ = 0;
    int selected_ = -1;
    std::unordered_map<std::string, Cached> cache_;  // "table\nlocale"
    std::vector<PendingTable> pendingTables_;
    std::vector<PendingString> pendingStrings_;
    std::vector<std::weak_ptr<detail::OperationState<const StringTable*>>> tableOps_;
    std::vector<std::weak_ptr<detail::OperationState<std::optional<std::string>>>> stringOps_;
    std::vector<Ref<StringEntryBinder>> binders_;
};

// A table name and an entry key, looked up for the selected locale ({"table": T, "entry": E}
// in scene files; null for none).
struct LocalizedString {
    std::string table;
    std::string entry;
    bool IsEmpty() const { return table.empty() || entry.empty(); }
    std::optional<std::string> GetLocalizedString(World& world) const;
};

template <>
struct FieldCodec<LocalizedString> {
    static FieldError Read(const Json& j, LocalizedString& v, LoadContext& ctx);
    static void Write(const LocalizedString& v, Json& out);
};

// Fetches one entry for the selected locale and passes it on to a text: `target`, or when none,
// the first UI or world text on its own object. Fetches again when enabled and whenever the
// selected locale changes; an entry that is missing passes on the empty text.
class StringEntryBinder final : public Component {
public:
    std::string tableReference;
    std::string entryReference;
    Ref<TextBase> target;

    void SetTableReference(std::string_view t) { tableReference.assign(t); }
    void SetEntryReference(std::string_view e) { entryReference.assign(e); }
    // Starts a lookup (releasing one still pending); nothing when the table or entry is empty.
    void RefreshString();
    const std::string& CurrentString() const { return current_; }
    uint64_t Updates() const { return updates_; }  // strings passed on so far

    static void Reflect(Reflector<StringEntryBinder>& r);

protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    void Apply(const std::optional<std::string>& s);
    StringOperation pending_;
    std::string current_;
    uint64_t updates_ = 0;
};

// Registers `StringEntryBinder` and the scene's "localization" key.
void RegisterLocalizationTypes();

}  // namespace engine
