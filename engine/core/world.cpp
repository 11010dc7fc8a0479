/*
 * Owns the objects, assets and modules of a running world and drives them frame by frame. Step
 * runs fixed phases in order: queued main-thread work, input, start steps, fixed steps, updates,
 * routines, animation, late updates, camera, GUI and destruction. New components wait in a list
 * until the start phase, where they are merged and sorted and the pass lists are rebuilt, so no
 * list changes size while a pass walks it. Scene loads build staged objects on the side, which
 * CommitStaged brings to life together or DiscardStaged drops.
 */
#include "engine/core/scene.h"

#include <algorithm>
#include <atomic>

#include "engine/core/world_modules.h"
#include "engine/state_machines/state_machine.h"

namespace engine {

World::World(WorldSettings s) : settings(s), random_(s.seed), globals_(std::make_unique<VariableSet>()) {
    time_.fixedDeltaTime = s.fixedDeltaTime;
    time_.timeScale = s.timeScale;
    behaviours_.reserve(1024);
    routines_.reserve(256);
    invokes_.reserve(64);
    destroys_.reserve(64);
    moduleSlots_.reserve(64);
}

size_t World::NextModuleSlot() {
    // One counter serves all worlds, so a slot number means the same in each; it is atomic because
    // worlds may be made on different threads.
    static std::atomic<size_t> next{0};
    return next++;
}

World::~World() {
    // Destroy objects with their callbacks so that components can let go of what they hold.
    std::vector<SceneObject*> roots;
    for (auto& o : objects_)
        if (!o->transform_->Parent()) roots.push_back(o.get());
    // Only roots are handed over. This comes first, while routines and modules still exist for the
    // destroy callbacks to use.
    DestroyBatch(roots);
    graveyard_.clear();
    componentGraveyard_.clear();
    for (auto& r : routines_)
        if (r.handle) r.handle.destroy();
    routines_.clear();
    objects_.clear();
    moduleOrder_.clear();
    pendingModules_.clear();
    for (auto& list : phaseModules_) list.clear();
    moduleSlots_.clear();
    // The modules are freed after the objects, so that component destructors can still reach them.
    modules_.clear();
}

void World::AddModule(std::type_index type, std::unique_ptr<WorldModule> m) {
    WorldModule* raw = m.get();
    modules_.emplace(type, std::move(m));
    // A module made by another module's hook joins when the loop over the modules is done: the
    // list must not grow or reorder under that loop.
    if (moduleLoops_ > 0) {
        pendingModules_.push_back(raw);
        return;
    }
    moduleOrder_.push_back(raw);
    SortModules();
}

void World::JoinPendingModules() {
    for (WorldModule* m : pendingModules_) moduleOrder_.push_back(m);
    pendingModules_.clear();
    SortModules();
}

void World::SortModules() {
    // Modules of equal priority keep the order in which they were added. Each phase list is then
    // filled from the sorted order, so a phase runs by priority without a sort of its own.
    std::stable_sort(moduleOrder_.begin(), moduleOrder_.end(),
                     [](WorldModule* a, WorldModule* b) { return a->Priority() < b->Priority(); });
    for (int phase = 0; phase < kModulePhaseCount; ++phase) {
        phaseModules_[phase].clear();
        for (WorldModule* m : moduleOrder_)
            if (m->phases_ & (1u << phase)) phaseModules_[phase].push_back(m);
    }
}

SceneObject& World::CreateObject(std::string name, Transform* parent) {
    auto o = std::make_unique<SceneObject>();
    SceneObject& ref = *o;
    ref.name = std::move(name);
    ref.world_ = this;
    // The object joins the list before its transform is attached, since attaching may already run
    // component callbacks.
    objects_.push_back(std::move(o));
    AttachTransform(ref);
    // The local pose is kept: a new object sits at its parent's place instead of staying at the
    // world origin.
    if (parent) ref.transform_->SetParent(parent, false);
    return ref;
}

void World::AttachTransform(SceneObject& o) {
    auto t = std::make_unique<Transform>();
    t->passes_ = FramePassesOf<Transform>();
    o.Attach(std::move(t));
}

SceneObject& World::CreateStagedObject(std::string name, Transform* parent) {
    auto o = std::make_unique<SceneObject>();
    SceneObject& ref = *o;
    ref.name = std::move(name);
    ref.world_ = this;
    // Set before the transform is attached; otherwise Attach would register and activate it at
    // once.
    ref.staged_ = true;
    objects_.push_back(std::move(o));
    AttachTransform(ref);
    if (parent) ref.transform_->SetParent(parent, false);
    return ref;
}

void World::DiscardStaged(std::vector<SceneObject*>& staged) {
    // The objects are simply freed, with no destroy steps: while staged, Attach neither registered
    // nor activated their components.
    std::erase_if(objects_, [&](const std::unique_ptr<SceneObject>& o) {
        return o->staged_ && std::find(staged.begin(), staged.end(), o.get()) != staged.end();
    });
    staged.clear();
}

void World::BeginSceneLoad() {
    std::vector<SceneObject*> doomed;
    // Persistence is read from roots only, which is why DontDestroyOnLoad marks the root. Staged
    // objects are spared because they may belong to the scene about to be committed.
    for (auto& o : objects_)
        if (!o->staged_ && !o->transform_->Parent() && !o->persistent_) doomed.push_back(o.get());
    DestroyBatch(doomed);
    FlushGraveyard();
}

void World::CommitStaged(std::vector<SceneObject*>& staged) {
    // Staged objects come parents first.
    for (auto* o : staged) {
        Transform* p = o->transform_->Parent();
        // Reads the parent's result, so the parents-first order matters: a child handled before
        // its parent would take over a flag that is not yet worked out.
        o->activeInHierarchy_ = o->activeSelf_ && (!p || p->Owner().activeInHierarchy_);
        for (auto& c : o->components_) c->UpdateLive();
    }
    for (auto* o : staged) {
        // All objects leave the staged state before the first callback, so an early creation step
        // can already find every object of its scene through the world.
        o->staged_ = false;
        for (auto& c : o->components_) Register(*c);
    }
    // Creation and enable steps for every object of the scene before any start step.
    for (auto* o : staged) {
        // An earlier object's callback may have destroyed this one or switched it off.
        if (!o->Alive() || !o->activeInHierarchy_) continue;
        // Goes by index, since a creation step may add components and move the array.
        for (size_t i = 0; i < o->components_.size(); ++i) Activate(*o->components_[i]);
    }
    staged.clear();
    EachModule([&](WorldModule& m) { m.SceneLoaded(); });
}

Asset& World::AddAsset(std::unique_ptr<Asset> a) {
    assets_.push_back(std::move(a));
    return *assets_.back();
}

Asset* World::FindAsset(std::string_view name) const {
    // The newest of a name wins, so a later scene may replace an asset.
    for (auto it = assets_.rbegin(); it != assets_.rend(); ++it)
        if ((*it)->name == name) return it->get();
    return nullptr;
}

void World::DontDestroyOnLoad(SceneObject& o) { o.GetTransform().Root()->Owner().persistent_ = true; }

SceneObject* World::FindAny(std::string_view path) const {
    size_t slash = path.find('/');
    std::string_view root = path.substr(0, slash);
    // Inactive objects count here. When several roots share the first name, a root without the
    // rest of the path is passed over and the next one is tried.
    for (auto& o : objects_) {
        if (o->staged_ || o->destroyPending_ || o->transform_->Parent() || o->name != root) continue;
        if (slash == std::string_view::npos) return o.get();
        if (Transform* t = o->transform_->Find(path.substr(slash + 1))) return &t->Owner();
    }
    return nullptr;
}

SceneObject* World::Find(std::string_view path) const {
    // A plain name is looked for at any depth, and an inactive namesake does not hide an active one.
    if (path.find('/') == std::string_view::npos) {
        for (auto& o : objects_)
            if (!o->staged_ && !o->destroyPending_ && o->name == path && o->ActiveInHierarchy()) return o.get();
        return nullptr;
    }
    SceneObject* o = FindAny(path);
    return o && o->ActiveInHierarchy() ? o : nullptr;
}

SceneObject* World::FindWithTag(std::string_view tag) const {
    for (auto& o : objects_)
        if (!o->staged_ && !o->destroyPending_ && o->ActiveInHierarchy() && o->tag == tag) return o.get();
    return nullptr;
}

void World::TakeMovedTransforms(std::vector<Transform*>& out) {
    // The swap hands the list over without copying and reuses the caller's buffer; what the caller
    // had in it is dropped.
    out.swap(movedTransforms_);
    movedTransforms_.clear();
    // With the flag cleared, the next change queues the transform again.
    for (Transform* t : out) t->queued_ = false;
}

void World::ForgetMovedTransform(Transform& t) { std::erase(movedTransforms_, &t); }

void World::Register(Component& c) {
    // The flag keeps a component from being listed twice. It joins the passes only when the next
    // start phase merges the new ones.
    if (c.inBehaviours_) return;
    c.inBehaviours_ = true;
    newBehaviours_.push_back(&c);
}

void World::Activate(Component& c) {
    if (c.destroyPending_) return;
    // Awake may destroy the component, so the reference is tested before the component itself is
    // touched again.
    Ref<Component> alive(&c);
    if (!c.awoken_) {
        // Set before the call, so that a nested activation from inside Awake does not run it a
        // second time. A disabled component is awoken too; only its enable step waits.
        c.awoken_ = true;
        c.Awake();
        if (!alive || c.destroyPending_) return;
    }
    if (c.enabled_ && !c.enableDelivered_ && c.owner_->activeInHierarchy_) {
        c.enableDelivered_ = true;
        c.OnEnable();
    }
}

void World::Deactivate(Component& c) {
    // Pairs the steps: OnDisable comes only after a delivered OnEnable, so a component that was
    // disabled all along hears nothing.
    if (!c.enableDelivered_) return;
    c.enableDelivered_ = false;
    c.OnDisable();
}

void World::MergeNewBehaviours() {
    if (newBehaviours_.empty()) return;
    for (Component* c : newBehaviours_)
        if (c->Alive()) behaviours_.push_back(c);
    newBehaviours_.clear();
    // Keys are unique, so an unstable sort is deterministic and needs no buffer.
    std::sort(behaviours_.begin(), behaviours_.end(), [](const Component* a, const Component* b) {
        return a->order_ != b->order_ ? a->order_ < b->order_ : a->sequence_ < b->sequence_;
    });
    // Rebuilt from the full list, so components still waiting for their start are kept and fall
    // into the new order.
    unstarted_.clear();
    for (Component* c : behaviours_)
        if (!c->started_) unstarted_.push_back(c);
    RebuildPasses();
}

namespace {
// Stands in a pass for a component that is not live: its steps are Component's own, which do nothing.
class IdleComponent final : public Component {};
IdleComponent idle;
}  // namespace

void World::RebuildPasses() {
    std::vector<Component*>* lists[4] = {&fixedPass_, &updatePass_, &latePass_, &guiPass_};
    for (auto* list : lists) list->clear();
    for (Component* c : behaviours_)
        for (size_t p = 0; p < 4; ++p) {
            // Bit p of the mask chooses list p, in the order fixed, update, late, GUI: a mask of
            // 6, binary 0110, puts the component in update and late only.
            if (!(c->passes_ & (1u << p))) continue;
            // The slot is kept so that ShowInPasses can later swap this one entry without a
            // search.
            c->passSlots_[p] = static_cast<uint32_t>(lists[p]->size());
            lists[p]->push_back(c->live_ ? c : &idle);
        }
}

void World::ShowInPasses(Component& c) {
    std::vector<Component*>* lists[4] = {&fixedPass_, &updatePass_, &latePass_, &guiPass_};
    // Overwrites the entry in place, so a pass that is running sees the change at once and its
    // length stays the same. A pass without a slot for this component is skipped.
    for (size_t p = 0; p < 4; ++p)
        if (const uint32_t slot = c.passSlots_[p]; slot != Component::kNoSlot) (*lists[p])[slot] = c.live_ ? &c : &idle;
}

void World::RunStarts() {
    // Only what has not started is visited, so a frame of a large scene does not walk all of it.
    const size_t n = unstarted_.size();
    if (n == 0) return;
    for (size_t i = 0; i < n; ++i) {
        Component* c = unstarted_[i];
        // Inactive or disabled components are passed over but stay in the list, so they start in
        // the first frame that finds them active.
        if (c->started_ || c->destroyPending_ || !c->IsActiveAndEnabled()) continue;
        // Marked before Start runs, so the component counts as started even when Start itself
        // changes its state.
        c->started_ = true;
        c->UpdateLive();
        c->Start();
    }
    std::erase_if(unstarted_, [](const Component* c) { return c->started_; });
}

void World::Step(float frameTime) {
    // Written as a negated test so that it catches NaN as well as negative times; either would
    // spoil the clocks for good.
    if (!(frameTime >= 0)) frameTime = 0;
    time_.frameCount++;
    time_.unscaledDeltaTime = frameTime;
    time_.realtimeSinceStartup += frameTime;
    time_.deltaTime = frameTime * time_.timeScale;
    time_.time += time_.deltaTime;

    // The phase number tells which part of the frame is running; it goes back to 0 at the end.
    phase_ = 1;
    mainThread_.Drain();

    phase_ = 2;
    EachModuleIn(kInputPhase, [&](WorldModule& m) { m.Input(); });

    phase_ = 3;
    MergeNewBehaviours();
    RunStarts();

    phase_ = 4;
    {
        // Kept aside because deltaTime holds the fixed step during fixed steps and must be the
        // frame's own again for the updates after them.
        const float frameDelta = time_.deltaTime;
        const double fixed = time_.fixedDeltaTime;
        if (fixed > 0) {
            // Catch up at most maximumDeltaTime of fixed steps in one frame.
            const double earliest = time_.time - std::max<double>(time_.maximumDeltaTime, fixed);
            if (time_.fixedTime < earliest) time_.fixedTime = std::floor(earliest / fixed) * fixed;
            // The small margin lets a step run when rounding has put its end a hair past the
            // current time. In a short frame no step may be due at all.
            for (int steps = 0; time_.fixedTime + fixed <= time_.time + 1e-9; ++steps) {
                // A step too small to move the clock, or more steps than a frame may take: the
                // fixed clock jumps to now and the lost steps are dropped.
                if (steps == kMaxFixedStepsPerFrame || time_.fixedTime + fixed <= time_.fixedTime) {
                    time_.fixedTime = time_.time;
                    break;
                }
                // The clock moves first, so callbacks see the time at the end of their step.
                time_.fixedTime += fixed;
                time_.inFixedStep = true;
                time_.deltaTime = static_cast<float>(fixed);
                // The lists do not change size during a pass (new behaviours join at the start
                // steps); an entry turns idle or back at once when its component's live flag changes.
                Component* const* pass = fixedPass_.data();
                const size_t n = fixedPass_.size();
                for (size_t i = 0; i < n; ++i) pass[i]->FixedUpdate();
                // Physics follows the component callbacks within each step, so it works with what
                // they have just set.
                EachModuleIn(kPhysicsStepPhase, [&](WorldModule& m) { m.PhysicsStep(static_cast<float>(fixed)); });
                time_.inFixedStep = false;
                time_.deltaTime = frameDelta;
            }
        }
    }

    phase_ = 5;
    {
        Component* const* pass = updatePass_.data();
        const size_t n = updatePass_.size();
        for (size_t i = 0; i < n; ++i) pass[i]->Update();
    }

    phase_ = 6;
    // Routines resume in two groups: this one after the updates, the other after the GUI near the
    // end of the frame.
    ResumeRoutines(false);
    RunInvokes();

    phase_ = 7;
    EachModuleIn(kAnimatePhase, [&](WorldModule& m) { m.Animate(); });

    phase_ = 8;
    {
        Component* const* pass = latePass_.data();
        const size_t n = latePass_.size();
        for (size_t i = 0; i < n; ++i) pass[i]->LateUpdate();
    }

    phase_ = 9;
    // Comes after the late updates, so cameras follow the positions objects end up with in this
    // frame.
    EachModuleIn(kCameraRigPhase, [&](WorldModule& m) { m.CameraRig(); });

    phase_ = 10;
    {
        Component* const* pass = guiPass_.data();
        const size_t n = guiPass_.size();
        for (size_t i = 0; i < n; ++i) pass[i]->OnGUI();
    }
    EachModuleIn(kGuiPhase, [&](WorldModule& m) { m.Gui(); });

    phase_ = 11;
    ResumeRoutines(true);

    phase_ = 12;
    // Runs after the frame's component passes and routines, and before the modules' end-of-frame
    // step, which therefore sees the world without what was destroyed.
    RunDestruction();

    EachModuleIn(kEndFramePhase, [&](WorldModule& m) { m.EndFrame(); });
    phase_ = 0;
}

// ---------------------------------------------------------------- focus and pause

void World::SetApplicationFocus(bool focused) {
    focused_ = focused;
    // The count is taken once; components added by a callback wait among the new ones and do not
    // hear of this change.
    const size_t n = behaviours_.size();
    for (size_t i = 0; i < n; ++i)
        if (behaviours_[i]->awoken_ && !behaviours_[i]->destroyPending_ && behaviours_[i]->IsActiveAndEnabled())
            behaviours_[i]->OnApplicationFocus(focused);
}

void World::SetApplicationPause(bool paused) {
    paused_ = paused;
    const size_t n = behaviours_.size();
    for (size_t i = 0; i < n; ++i)
        if (behaviours_[i]->awoken_ && !behaviours_[i]->destroyPending_ && behaviours_[i]->IsActiveAndEnabled())
            behaviours_[i]->OnApplicationPause(paused);
}

// ---------------------------------------------------------------- trace

void World::RemoveTraceSink(TraceSink* s) { std::erase(traceSinks_, s); }
void World::TraceEvent(const StateMachine& m, std::string_view event) {
    // The list is walked directly, so a sink must not add or remove sinks from inside its
    // callback.
    for (auto* s : traceSinks_) s->OnEvent(m, event);
}
void World::TraceTransition(const StateMachine& m, std::string_view from, std::string_view to) {
    for (auto* s : traceSinks_) s->OnTransition(m, from, to);
}
void World::TraceService(const Json& call) {
    for (auto* s : traceSinks_) s->OnService(call);
}

}  // namespace engine
