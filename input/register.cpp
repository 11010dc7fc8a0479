/*
 * Registers the input components with the engine under string names, and queues a callback that
 * registers the look-delta processor later, once the first scene has loaded. The two halves differ
 * in timing: the component names are registered during the call itself, the processor only when
 * the engine runs the callback.
 */
#include "input/register.h"

#include "engine/core/registry.h"
#include "engine/files/scene_file.h"
#include "input/device_detection.h"
#include "input/diagnostics.h"
#include "input/look.h"
#include "input/touch_controls.h"

namespace input {

void RegisterPlayerInputTypes() {
    engine::Register<OnScreenShootPassThrough>("OnScreenShootPassThrough");
    engine::Register<RunProximityProxy>("RunProximityProxy");
    engine::Register<DisableTouchDeltaPointer>("DisableTouchDeltaPointer");
    engine::Register<CameraYawFollower>("CameraYawFollower");
    // Only the outer component is registered here; its nested processor has its own step below.
    engine::Register<scrip>("scrip");
    engine::Register<InputDeviceDetector>("InputDeviceDetector");
    engine::Register<AutoCursorSwitcher>("AutoCursorSwitcher");
    engine::Register<CursorHide>("CursorHide");
    engine::Register<GamepadOverlay>("GamepadOverlay");
    engine::Register<InputActionDebugger>("InputActionDebugger");
    engine::Register<ClickDetector>("ClickDetector");
    // The processor registers itself when the game starts, after the first scene loads; the
    // loads after it find it registered.
    engine::RegisterAfterSceneLoad("DeltaTimeScale processor",
                                   [](engine::World&) { scrip::DeltaTimeScaleProcessor::Initialize(); });
}

}  // namespace input
