/*
 * Queues component entries by name and calls them once their scaled time has come. Invoke resolves
 * the name through the component's registered type, so an unregistered component cannot use it.
 * CancelInvoke and RunInvokes only mark entries as cancelled, and the erase at the end of
 * RunInvokes drops them, which keeps indices steady while a call queues or cancels others.
 */
#include "engine/core/scene.h"

#include <algorithm>

namespace engine {

void World::Invoke(Component& c, std::string_view entry, float delay, float period) {
    const TypeInfo* type = c.Type();
    const EntryInfo* e = type ? type->FindEntry(entry) : nullptr;
    if (!e || e->arg != ArgKind::None) {
        LogError("Invoke: \"{}\" has no entry \"{}\" without arguments", type ? type->name : "component", entry);
        return;
    }
    InvokeEntry in;
    in.target = Ref<Component>(&c);
    in.entry = e;
    in.due = time_.time + std::max(0.f, delay);
    in.period = period;
    in.repeat = period > 0;
    invokes_.push_back(in);
}

void World::CancelInvoke(const Component& c, std::string_view entry) {
    // An empty name matches every queued call of the component.
    for (auto& e : invokes_)
        if (e.target.get() == &c && (entry.empty() || e.entry->name == entry)) e.cancelled = true;
}

bool World::IsInvoking(const Component& c, std::string_view entry) const {
    for (const auto& e : invokes_)
        if (!e.cancelled && e.target.get() == &c && (entry.empty() || e.entry->name == entry)) return true;
    return false;
}

void World::RunInvokes() {
    // Calls queued during the pass lie past n and wait for the next one. Adding them may move the
    // list, so the entry and target are copied out before the call.
    const size_t n = invokes_.size();
    for (size_t i = 0; i < n; ++i) {
        if (invokes_[i].cancelled) continue;
        if (!invokes_[i].target) {
            invokes_[i].cancelled = true;
            continue;
        }
        if (time_.time < invokes_[i].due) continue;
        const EntryInfo* entry = invokes_[i].entry;
        Ref<Component> target = invokes_[i].target;
        if (invokes_[i].repeat) {
            // One call per frame at most; the schedule keeps its period.
            invokes_[i].due += invokes_[i].period;
            // With period 1, due 3 and time 5.5, due becomes 4, already past, so it moves to 6.5
            // and the missed calls are dropped.
            if (invokes_[i].due <= time_.time) invokes_[i].due = time_.time + invokes_[i].period;
        } else {
            invokes_[i].cancelled = true;
        }
        entry->call(*target, Value{});
    }
    std::erase_if(invokes_, [](const InvokeEntry& e) { return e.cancelled; });
}

}  // namespace engine
