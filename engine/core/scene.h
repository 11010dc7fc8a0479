#pragma once
// Scene objects, transforms, components and the world that owns them and runs the frame.
#include "engine/core/component.h"
#include "engine/core/reference_codecs.h"
#include "engine/core/scene_event.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
