/*
 * Builds a copy of an object tree while it is switched off, then activates it. CopyTree walks the
 * template, creates an object for each child not pending destruction, and notes the active flag
 * each should end with. CopyComponents finds or adds the matching components and passes each
 * field's written value to that field's reader. Instantiate prepares the load context they share
 * and applies the noted flags once the whole tree stands.
 */
#include "engine/core/instantiate.h"

#include <vector>

#include "engine/core/field_codecs.h"
#include "engine/core/log.h"
#include "engine/core/registry.h"

namespace engine {

namespace {

struct Pending {
    SceneObject* copy;
    bool active;
};

void CopyComponents(const SceneObject& from, SceneObject& to, LoadContext& ctx, bool& warned) {
    for (const auto& c : from.Components()) {
        if (c->DestroyPendingFlag()) continue;
        const TypeInfo* type = c->Type();
        // The new object already has its transform, and the code that creates the object sets the
        // pose.
        if (dynamic_cast<const Transform*>(c.get())) continue;
        if (!type || !type->addComponent) {
            if (!warned)
                LogWarning("Instantiate \"{}\": a component of an unregistered type is not copied", from.Path());
            warned = true;
            continue;
        }
        // The k-th component of a type in the template maps to the k-th in the copy, so one that
        // a required-component rule already added is reused, not doubled.
        int k = 0;
        for (const auto& e : from.Components()) {
            if (e.get() == c.get()) break;
            if (e->Type() == type && !e->DestroyPendingFlag()) ++k;
        }
        // For the second component of a type k is 1: the first match in the copy lowers it to 0
        // and the second is taken. After that k is negative, so later matches do not replace it.
        Component* made = nullptr;
        for (const auto& e : to.Components())
            if (e->Type() == type && k-- == 0) made = e.get();
        if (!made) made = to.AddComponent(*type);
        if (!made) continue;
        if (type->customLoad) {
            // The warned flag is shared by the whole tree and by both kinds of warning, so the
            // first one silences the rest.
            if (!warned) LogWarning("Instantiate \"{}\": {} keeps its defaults in the copy", from.Path(), type->name);
            warned = true;
        } else {
            ctx.component = type->name;
            for (const FieldInfo& f : type->fields) {
                ctx.field = f.name;
                // A field that fails to read is reported and the loop goes on, so the copy keeps
                // its other fields.
                if (auto err = f.read(*made, f.Write(*c), ctx); !err.empty())
                    LogWarning("Instantiate {}: {}", ctx.Where(), err);
            }
        }
        // Done while the copy is inactive, so a component disabled in the template is already
        // disabled when activation comes.
        made->SetEnabled(c->Enabled());
    }
}

void CopyTree(const SceneObject& from, SceneObject& to, LoadContext& ctx, bool& warned, std::vector<Pending>& pending) {
    to.tag = from.tag;
    to.layer = from.layer;
    // Noted before the children are visited, which puts the root at index 0.
    pending.push_back({&to, from.ActiveSelf()});
    ctx.object = from.Path();
    CopyComponents(from, to, ctx, warned);
    for (Transform* child : from.GetTransform().Children()) {
        const SceneObject& src = child->Owner();
        // Skipping a pending child leaves out everything below it too.
        if (src.DestroyPending()) continue;
        SceneObject& dst = to.GetWorld().CreateObject(src.name, &to.GetTransform());
        dst.SetActive(false);
        dst.GetTransform().SetLocalPosition(child->LocalPosition());
        dst.GetTransform().SetLocalRotation(child->LocalRotation());
        dst.GetTransform().SetLocalScale(child->LocalScale());
        CopyTree(src, dst, ctx, warned, pending);
    }
}

}  // namespace

SceneObject& Instantiate(const SceneObject& original) {
    World& world = original.GetWorld();
    SceneObject& copy = world.CreateObject(original.name + " (Clone)");
    // Inactive while it is built, so that no creation step sees default fields.
    copy.SetActive(false);
    const Transform& t = original.GetTransform();
    copy.GetTransform().SetPositionAndRotation(t.Position(), t.Rotation());
    copy.GetTransform().SetLocalScale(t.LocalScale());

    LoadContext ctx;
    ctx.world = &world;
    ctx.file = "Instantiate";
    ctx.findObject = [&world](std::string_view path) { return world.FindAny(path); };
    ctx.findAsset = [&world](std::string_view name) { return world.FindAsset(name); };
    bool warned = false;
    std::vector<Pending> pending;
    CopyTree(original, copy, ctx, warned, pending);
    // Children first take their own flags; the root last, so activation runs once, top down.
    for (size_t i = pending.size(); i-- > 1;) pending[i].copy->SetActive(pending[i].active);
    // Index 0 is the root, which the loop leaves alone: with three entries it handles 2, then 1.
    copy.SetActive(pending[0].active);
    return copy;
}

}  // namespace engine
