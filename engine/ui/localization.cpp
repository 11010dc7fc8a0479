/*
 * Turns a table name and an entry key into text for the selected locale, then for the fallback,
 * caching file contents per table and locale. Synchronous calls read files on the spot;
 * asynchronous ones complete at once or wait in pending lists that Input counts down each frame,
 * and both end in the same Table and Lookup calls. Scene settings are parsed and checked first,
 * then applied through Configure. Configuring or changing the locale makes enabled binders fetch
 * again, and each hands its result to a text component.
 */
#include "engine/ui/localization.h"

#include <algorithm>
#include <limits>

#include "engine/core/field_codecs.h"
#include "engine/core/registry.h"
#include "engine/files/scene_file.h"

namespace engine {

// ================================================================ tables

const std::string* StringTable::Find(std::string_view key) const {
    // Binary search over the order that Read establishes. It lands on the first key not less than
    // the wanted one, so equality still has to be checked: "b" among "a" and "c" lands on "c" and
    // gives null.
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const auto& e, std::string_view k) { return e.first < k; });
    return it != entries_.end() && it->first == key ? &it->second : nullptr;
}

std::string StringTable::Read(const std::filesystem::path& file, std::string name, std::string locale,
                              std::unique_ptr<StringTable>& out) {
    Json j;
    // Each failure returns before `out` is assigned, so the caller's pointer keeps its old value
    // unless the whole file was good.
    if (auto e = ReadJsonFile(file, j); !e.empty()) return e;
    if (!j.is_object()) return file.string() + ": " + ExpectedType("an object of entry keys and texts", j);
    auto t = std::make_unique<StringTable>();
    t->name_ = std::move(name);
    t->locale_ = std::move(locale);
    for (auto& [key, value] : j.items()) {
        if (!value.is_string())
            return file.string() + ": entry " + QuotedExcerpt(key) + ": " + ExpectedType("a string", value);
        t->entries_.emplace_back(key, value.get<std::string>());
    }
    // Find's binary search depends on this order.
    std::sort(t->entries_.begin(), t->entries_.end());
    out = std::move(t);
    return {};
}

// ================================================================ the system

namespace {

template <class T>
void Complete(const std::shared_ptr<detail::OperationState<T>>& op, OperationStatus status, T result) {
    // The whole state is filled in before any callback runs, so callbacks see the final result,
    // and one registered from inside a callback runs immediately.
    op->done = true;
    op->progress = 1.f;
    op->status = status;
    op->result = std::move(result);
    // The list is moved out because a callback may release the operation, which clears
    // op->callbacks during the walk.
    auto callbacks = std::move(op->callbacks);
    op->callbacks.clear();
    for (auto& c : callbacks) {
        if (!op->valid) break;  // a callback released it
        auto owner = c.owner.lock();
        if (owner && owner->alive) c.fn();
    }
}

template <class T>
void Track(std::vector<std::weak_ptr<T>>& list, const std::shared_ptr<T>& op) {
    // Expired entries are pruned on each add, so the list does not grow with every operation ever
    // issued. Weak pointers keep tracking from prolonging a result's life.
    std::erase_if(list, [](const std::weak_ptr<T>& w) { return w.expired(); });
    list.push_back(op);
}

std::string CacheKey(std::string_view table, std::string_view locale) {
    std::string k(table);
    // The separator keeps "ab" + "c" apart from "a" + "bc", and ReleaseTable splits the key at it.
    k += '\n';
    k += locale;
    return k;
}

}  // namespace

// Reads the default from settings_, which works because settings_ is declared before
// initFramesLeft_ and so is built first.
Localization::Localization(World&) : initFramesLeft_(settings_.initFrames) {}

Localization::~Localization() = default;

void Localization::Configure(LocalizationSettings settings) {
    if (configured_ && settings == settings_) return;
    // Table operations hold plain pointers into the cache. Once invalid they report a null result,
    // so clearing the cache leaves no handle giving out a destroyed table.
    InvalidateAll();
    cache_.clear();
    settings_ = std::move(settings);
    settings_.initFrames = std::max(0, settings_.initFrames);
    settings_.loadFrames = std::max(0, settings_.loadFrames);
    configured_ = true;
    initialized_ = settings_.initFrames == 0;
    initFramesLeft_ = settings_.initFrames;
    // Looked up after settings_ is replaced, since SetSelectedLocale accepts only pointers into
    // the current list. An unknown code gives null, which selects no locale.
    const Locale* selected = settings_.selected ? FindLocale(*settings_.selected) : nullptr;
    // Binders that outlive the old configuration fetch their entry again.
    SetSelectedLocale(selected);
}

void Localization::InvalidateAll() {
    for (auto& w : tableOps_)
        if (auto op = w.lock()) op->valid = false, op->callbacks.clear();
    for (auto& w : stringOps_)
        if (auto op = w.lock()) op->valid = false, op->callbacks.clear();
    tableOps_.clear();
    stringOps_.clear();
    pendingTables_.clear();
    pendingStrings_.clear();
}

void Localization::CompleteInitialization() {
    initialized_ = true;
    initFramesLeft_ = 0;
}

// The pointer refers into settings_.locales, so it must not be kept across a Configure.
const Locale* Localization::SelectedLocale() const {
    return selected_ >= 0 ? &settings_.locales[static_cast<size_t>(selected_)] : nullptr;
}

const Locale* Localization::FindLocale(std::string_view code) const {
    for (auto& l : settings_.locales)
        if (l.code == code) return &l;
    return nullptr;
}

void Localization::SetSelectedLocale(const Locale* locale) {
    int index = -1;
    // Matches by address, not by code: a copy of a listed Locale is ignored. Use FindLocale to get
    // a pointer that is accepted.
    for (size_t i = 0; i < settings_.locales.size(); ++i)
        if (&settings_.locales[i] == locale) index = static_cast<int>(i);
    if (locale && index < 0) return;  // not one of ours
    selected_ = index;
    // A binder may enable or disable others while it updates: walk a copy.
    std::vector<Ref<StringEntryBinder>> binders = binders_;
    // Tested at each step, because an earlier refresh may have destroyed or disabled a binder
    // further on in the copy.
    for (auto& b : binders)
        if (b && b->IsActiveAndEnabled()) b->RefreshString();
}

const std::string* Localization::RequestLocale() const {
    if (const Locale* l = SelectedLocale()) return &l->code;
    return settings_.fallback ? &*settings_.fallback : nullptr;
}

// Null means the load was never tried; an entry whose table is null means it was tried and failed.
// Callers rely on the difference.
const Localization::Cached* Localization::FindCached(std::string_view table, std::string_view locale) const {
    auto it = cache_.find(CacheKey(table, locale));
    return it == cache_.end() ? nullptr : &it->second;
}

bool Localization::IsTableLoaded(std::string_view table, std::string_view locale) const {
    const Cached* c = FindCached(table, locale);
    return c && c->table;
}

const StringTable* Localization::Table(std::string_view table, std::string_view locale) {
    if (const Cached* c = FindCached(table, locale)) return c->table.get();
    // The entry is made before reading and stays after a failure, so a bad file is read and logged
    // once until ReleaseTable or Configure drops it.
    Cached& c = cache_[CacheKey(table, locale)];
    // Table "Menu" in locale "en" becomes "Menu_en.json" in the tables folder.
    std::filesystem::path file = settings_.tables / (std::string(table) + "_" + std::string(locale) + ".json");
    if (auto e = StringTable::Read(file, std::string(table), std::string(locale), c.table); !e.empty()) {
        engine::LogError("String table \"{}\" ({}) could not be loaded: {}", table, locale, e);
        c.table.reset();
    }
    return c.table.get();
}

std::optional<std::string> Localization::Lookup(std::string_view table, std::string_view entry,
                                                const std::string* locale) {
    if (table.empty() || entry.empty()) return std::nullopt;  // names nothing: no file to read
    if (locale) {
        if (const StringTable* t = Table(table, *locale))
            if (const std::string* s = t->Find(entry)) return *s;
    }
    // The fallback is skipped when it is the locale just searched. With "ru" requested and "en" as
    // fallback, an entry missing from "ru" is sought in "en".
    if (settings_.fallback && (!locale || *locale != *settings_.fallback)) {
        if (const StringTable* t = Table(table, *settings_.fallback))
            if (const std::string* s = t->Find(entry)) return *s;
    }
    return std::nullopt;
}

// Follows Lookup's path without loading: true means Lookup can answer from the cache. An entry
// found in the requested locale is enough; otherwise the fallback must have been tried too, where
// a failed load also counts.
bool Localization::LookupReady(std::string_view table, std::string_view entry, const std::string* locale) const {
    if (!initialized_) return false;
    if (table.empty() || entry.empty()) return true;
    if (locale) {
        const Cached* c = FindCached(table, *locale);
        if (!c) return false;
        if (c->table && c->table->Find(entry)) return true;
    }
    if (settings_.fallback && (!locale || *locale != *settings_.fallback))
        return FindCached(table, *settings_.fallback);
    return true;
}

std::optional<std::string> Localization::GetLocalizedString(std::string_view table, std::string_view entry) {
    // Ends the initialisation wait only. Operations already pending stay queued and are counted
    // down by later Input calls.
    CompleteInitialization();
    return Lookup(table, entry, RequestLocale());
}

StringOperation Localization::GetLocalizedStringAsync(std::string_view table, std::string_view entry) {
    auto op = std::make_shared<detail::OperationState<std::optional<std::string>>>();
    Track(stringOps_, op);
    const std::string* locale = RequestLocale();
    if (LookupReady(table, entry, locale) || (initialized_ && settings_.loadFrames == 0)) {
        Complete(op, OperationStatus::Succeeded, Lookup(table, entry, locale));
    } else {
        // The locale code is copied, so changing the selection later does not alter what this
        // request looks up. An empty code stands for no locale.
        pendingStrings_.push_back(
            {std::string(table), std::string(entry), locale ? *locale : std::string(), settings_.loadFrames, op});
    }
    return StringOperation(op);
}

TableOperation Localization::GetTableAsync(std::string_view table) {
    auto op = std::make_shared<detail::OperationState<const StringTable*>>();
    Track(tableOps_, op);
    const std::string* locale = RequestLocale();
    if (!locale || table.empty()) {
        Complete<const StringTable*>(op, OperationStatus::Failed, nullptr);
    } else if (initialized_ && (FindCached(table, *locale) || settings_.loadFrames == 0)) {
        const StringTable* t = Table(table, *locale);
        Complete(op, t ? OperationStatus::Succeeded : OperationStatus::Failed, t);
    } else {
        pendingTables_.push_back({std::string(table), *locale, settings_.loadFrames, op});
    }
    return TableOperation(op);
}

void Localization::ReleaseTable(std::string_view table) {
    for (auto it = cache_.begin(); it != cache_.end();) {
        std::string_view key = it->first;
        // Comparing the part before the newline matches the table in every locale: "Menu\nen" and
        // "Menu\nru" go for "Menu", while "Menu2\nen" stays.
        if (key.substr(0, key.find('\n')) == table)
            it = cache_.erase(it);
        else
            ++it;
    }
    for (auto& w : tableOps_) {
        auto op = w.lock();
        if (!op || !op->valid) continue;
        const bool loadsIt = op->done
                                 ? (op->result && op->result->Name() == table)
                                 : std::any_of(pendingTables_.begin(), pendingTables_.end(),
                                               [&](const PendingTable& p) { return p.op == op && p.table == table; });
        if (loadsIt) op->valid = false, op->callbacks.clear();
    }
}

void Localization::Input() {
    if (!initialized_) {
        // Pending loads do not advance while this waits. With initFrames 2 the first call returns
        // and the second initialises, then goes on to count loads in that same frame.
        if (--initFramesLeft_ > 0) return;
        initialized_ = true;
    }
    // Advance first, then complete, so that a callback that starts a new load does not disturb the walk.
    std::vector<PendingTable> dueTables;
    for (auto it = pendingTables_.begin(); it != pendingTables_.end();) {
        if (!it->op->valid) {
            it = pendingTables_.erase(it);
            continue;
        }
        // Operations queued before initialisation can be here with loadFrames 0; the minimum of 1
        // avoids dividing by zero.
        const float total = static_cast<float>(std::max(1, settings_.loadFrames));
        if (--it->framesLeft <= 0) {
            dueTables.push_back(std::move(*it));
            it = pendingTables_.erase(it);
            continue;
        }
        // With loadFrames 4, the first step leaves 3 frames and gives 0.25. Completion sets 1.
        it->op->progress = 1.f - static_cast<float>(it->framesLeft) / total;
        ++it;
    }
    std::vector<PendingString> dueStrings;
    for (auto it = pendingStrings_.begin(); it != pendingStrings_.end();) {
        if (!it->op->valid) {
            it = pendingStrings_.erase(it);
            continue;
        }
        const float total = static_cast<float>(std::max(1, settings_.loadFrames));
        if (--it->framesLeft <= 0) {
            dueStrings.push_back(std::move(*it));
            it = pendingStrings_.erase(it);
            continue;
        }
        it->op->progress = 1.f - static_cast<float>(it->framesLeft) / total;
        ++it;
    }
    for (auto& p : dueTables) {
        // Checked again, because a callback run earlier in this loop may have released this
        // operation or reconfigured the system.
        if (!p.op->valid) continue;
        // The file is read here in one go unless it is cached by now; the earlier frames were only
        // counted. The pending record owns the operation, so the table loads even if the caller
        // dropped its handle.
        const StringTable* t = Table(p.table, p.locale);
        Complete(p.op, t ? OperationStatus::Succeeded : OperationStatus::Failed, t);
    }
    for (auto& p : dueStrings) {
        if (!p.op->valid) continue;
        // Succeeded means the lookup ran; a missing entry shows as an empty result.
        Complete(p.op, OperationStatus::Succeeded, Lookup(p.table, p.entry, p.locale.empty() ? nullptr : &p.locale));
    }
}

void Localization::AddBinder(StringEntryBinder& b) {
    // A binder listed twice would be refreshed twice for each locale change.
    for (auto& r : binders_)
        if (r == &b) return;
    std::erase_if(binders_, [](const Ref<StringEntryBinder>& r) { return !r; });
    binders_.emplace_back(&b);
}

void Localization::RemoveBinder(const StringEntryBinder& b) {
    std::erase_if(binders_, [&](const Ref<StringEntryBinder>& r) { return !r || r.get() == &b; });
}

// ================================================================ localised strings

std::optional<std::string> LocalizedString::GetLocalizedString(World& world) const {
    // Returning here also keeps an empty reference from forcing initialisation to complete.
    if (IsEmpty()) return std::nullopt;
    return world.Module<Localization>().GetLocalizedString(table, entry);
}

FieldError FieldCodec<LocalizedString>::Read(const Json& j, LocalizedString& v, LoadContext&) {
    if (j.is_null()) {
        v = {};
        return {};
    }
    if (!j.is_object()) return ExpectedType("{\"table\": NAME, \"entry\": KEY}", j);
    // Filled separately so that an error leaves `v` as it was. A key that is left out gives an
    // empty name.
    LocalizedString out;
    for (auto& [k, x] : j.items()) {
        if (k != "table" && k != "entry") return "unknown key \"" + k + "\"";
        if (!x.is_string()) return k + ": " + ExpectedType("a string", x);
        (k == "table" ? out.table : out.entry) = x.get<std::string>();
    }
    v = std::move(out);
    return {};
}

void FieldCodec<LocalizedString>::Write(const LocalizedString& v, Json& out) {
    out = Json{{"table", v.table}, {"entry", v.entry}};
}

// ================================================================ the binder

void StringEntryBinder::RefreshString() {
    // Released first so that an older lookup cannot deliver its text after a newer one. This also
    // happens when the references are now empty, in which case the current text stays.
    if (pending_.IsValid()) pending_.Release();
    if (tableReference.empty() || entryReference.empty()) return;
    // Stored before the callback is registered: Completed may call Apply straight away, and Apply
    // releases pending_.
    pending_ = GetWorld().Module<Localization>().GetLocalizedStringAsync(tableReference, entryReference);
    Ref<StringEntryBinder> self(this);
    pending_.Completed(*this, [self](const StringOperation& op) {
        if (self) self->Apply(op.Result());
    });
}

void StringEntryBinder::Apply(const std::optional<std::string>& s) {
    // `s` refers into the operation's state. Release only marks that state invalid and leaves the
    // result in place, so `s` can still be read below.
    if (pending_.IsValid()) pending_.Release();
    current_ = s.value_or(std::string());
    ++updates_;
    TextBase* t = target.get();
    // The owner's own text is used only when no target was ever set; a target that was set but is
    // gone gets no substitute.
    if (!t && !target.WasSet()) t = Owner().GetComponent<TextBase>();
    if (t) t->SetText(current_);
}

void StringEntryBinder::OnEnable() {
    GetWorld().Module<Localization>().AddBinder(*this);
    // Catches up with any locale change made while the binder was disabled and so not on the list.
    RefreshString();
}

void StringEntryBinder::OnDisable() {
    if (auto* loc = GetWorld().FindModule<Localization>()) loc->RemoveBinder(*this);
    // Without this, a lookup still under way could change the text after the binder was disabled.
    if (pending_.IsValid()) pending_.Release();
}

void StringEntryBinder::OnDestroy() {
    if (pending_.IsValid()) pending_.Release();
}

void StringEntryBinder::Reflect(Reflector<StringEntryBinder>& r) {
    r.Field("tableReference", &StringEntryBinder::tableReference)
        .Field("entryReference", &StringEntryBinder::entryReference)
        .Field("target", &StringEntryBinder::target)
        .Entry("RefreshString", &StringEntryBinder::RefreshString);
}

// ================================================================ the scene key

namespace {

// Fills `s` as it goes, so after an error it is partly filled and the caller must discard it.
FieldError ReadSettings(const Json& j, const std::filesystem::path& folder, LocalizationSettings& s) {
    if (!j.is_object()) return ExpectedType("an object", j);
    s.tables = folder;  // without "tables", the files sit beside the scene
    for (auto& [k, v] : j.items()) {
        if (k == "locales") {
            if (!v.is_array()) return "locales: " + ExpectedType("a list of locale codes", v);
            for (size_t i = 0; i < v.size(); ++i) {
                const std::string at = "locales: element " + std::to_string(i) + ": ";
                if (!v[i].is_string() || v[i].get<std::string>().empty())
                    return at + ExpectedType("a locale code", v[i]);
                Locale l{v[i].get<std::string>()};
                if (std::find(s.locales.begin(), s.locales.end(), l) != s.locales.end()) return at + "listed twice";
                s.locales.push_back(std::move(l));
            }
        } else if (k == "selected" || k == "fallback") {
            if (!v.is_null() && !v.is_string()) return k + ": " + ExpectedType("a locale code or null", v);
        } else if (k == "tables") {
            if (!v.is_string()) return "tables: " + ExpectedType("a folder", v);
            // A relative folder is joined to the scene's; an absolute one replaces it, as path's
            // operator/ defines.
            s.tables = folder / v.get<std::string>();
        } else if (k == "initFrames" || k == "loadFrames") {
            int frames = 0;
            // The integer test turns away 1.5 and also 1.0; ReadInteger is given the range from 0
            // to the largest int.
            if (!v.is_number_integer() || !ReadInteger(v, 0, std::numeric_limits<int>::max(), frames))
                return k + ": expected a whole number of at least 0, got " + JsonExcerpt(v);
            (k == "initFrames" ? s.initFrames : s.loadFrames) = frames;
        } else {
            return "unknown key \"" + k + "\"";
        }
    }
    // Codes are checked against the list once it is known.
    for (const char* k : {"selected", "fallback"}) {
        if (!j.contains(k) || j[k].is_null()) continue;
        Locale l{j[k].get<std::string>()};
        if (std::find(s.locales.begin(), s.locales.end(), l) == s.locales.end())
            return std::string(k) + ": \"" + l.code + "\" is not among the locales";
        (std::string_view(k) == "selected" ? s.selected : s.fallback) = l.code;
    }
    // Only an absent key picks the first locale. An explicit null was skipped above and leaves no
    // locale selected.
    if (!j.contains("selected") && !s.locales.empty()) s.selected = s.locales.front().code;
    return {};
}

}  // namespace

void RegisterLocalizationTypes() {
    Register<StringEntryBinder>("StringEntryBinder");
    RegisterSceneSection("localization", [](const Json& value, SceneLoad& load) -> FieldError {
        LocalizationSettings s;
        // Parsing now lets a mistake fail as an error of this scene key, before anything is queued
        // and with the world's current configuration untouched.
        if (auto e = ReadSettings(value, load.folder, s); !e.empty()) return e;
        World* world = &load.world;
        // Binders of the new scene see the new tables from their first enable.
        load.beforeAwake.push_back([world, s] { world->Module<Localization>().Configure(s); });
        return {};
    });
}

}  // namespace engine
