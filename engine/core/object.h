#pragma once
// Everything the engine owns (scene objects, components, assets) is an Object.
// Gameplay code holds Ref<T>: a weak handle whose bool test is the is-alive test.
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

namespace engine {

struct LifeToken {
    bool alive = true;
};

// The common base of everything the scene file can describe by fields (objects and actions).
class Reflected {
public:
    virtual ~Reflected() = default;
};

class Object : public Reflected {
protected:
    // Components: started, enabled, on an active object and not being destroyed, so the frame
    // passes call them. First, beside the virtual table pointer, which a pass reads anyway.
    bool live_ = false;

public:
    Object() : life_(std::make_shared<LifeToken>()), id_(NextId()) {}
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() { life_->alive = false; }

    const std::shared_ptr<LifeToken>& Life() const { return life_; }
    bool Alive() const { return life_->alive; }
    uint64_t Id() const { return id_; }

    std::string name;

protected:
    // Called by the engine when the object is destroyed; the memory may live a little longer.
    void MarkDead() { life_->alive = false; }
    friend class World;

private:
    static uint64_t NextId() {
        static uint64_t next = 0;
        return ++next;
    }
    std::shared_ptr<LifeToken> life_;
    uint64_t id_;
};

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* p) : ptr_(p) {
        if (p) life_ = static_cast<const Object*>(p)->Life();
    }
    Ref(T& p) : Ref(&p) {}
    template <class U>
    requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& other) : ptr_(other.get()) {
        if (ptr_) life_ = static_cast<const Object*>(ptr_)->Life();
    }

    // The is-alive test: a destroyed thing compares equal to none.
    explicit operator bool() const { return life_ && life_->alive; }
    T* get() const { return (life_ && life_->alive) ? ptr_ : nullptr; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    void reset() {
        ptr_ = nullptr;
        life_.reset();
    }

    friend bool operator==(const Ref& a, std::nullptr_t) { return !a; }
    template <class U>
    friend bool operator==(const Ref& a, const Ref<U>& b) {
        return a.get() == b.get();
    }
    friend bool operator==(const Ref& a, const T* b) { return a.get() == b; }

    // Set once and since destroyed: lets a caller tell "never given" from "gone".
    bool WasSet() const { return life_ != nullptr; }

private:
    T* ptr_ = nullptr;
    std::shared_ptr<LifeToken> life_;
};

template <class T, class U>
Ref<T> RefCast(const Ref<U>& r) {
    return Ref<T>(dynamic_cast<T*>(r.get()));
}

// Assets are named objects that scenes list and fields refer to (materials, clips, sprites, tables).
class Asset : public Object {
public:
    std::string kind;
};

}  // namespace engine
