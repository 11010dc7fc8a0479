#pragma once
// Whether a type overrides a step of its base, known at compile time, so that a frame pass or phase
// can leave out the types that do not.
#include <concepts>

// True unless &T::step names Base's own step; an override that cannot be named from here
// (protected or private) counts as one.
#define HL_OVERRIDES(T, Base, step)                          \
    (!requires {                                             \
        { &T::step } -> std::same_as<decltype(&Base::step)>; \
    })
