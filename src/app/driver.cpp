#include "app/driver.h"

#include <charconv>
#include <cmath>
#include <istream>
#include <optional>
#include <ostream>
#include <sstream>
#include <vector>

#include "app/app.h"
#include "platform/input/input.h"
#include "platform/log.h"
#include "platform/numbers.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/camera.h"
#include "platform/render/renderer.h"
#include "platform/store.h"
#include "platform/ui/canvas.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphic.h"
#include "platform/ui/ui_system.h"

namespace app {
namespace {

using platform::Json;

// Ok and Fail give the answers their common shape: "ok" is present in both, and "error" carries
// one line of text when it is false.
Json Ok() {
    return Json::MakeObject().Set("ok", true);
}
Json Fail(std::string error) {
    return Json::MakeObject().Set("ok", false).Set("error", std::move(error));
}

// Splits on whitespace and knows no quoting, so a name or path containing a space arrives as two
// words and fails the command's word count. A blank line gives an empty list.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Leaves `out` as it was on failure, so a caller's default survives.
bool ParseDouble(const std::string& s, double& out) {
    std::optional<double> value = platform::ParseDouble(s);
    if (value) out = *value;
    return value.has_value();
}

// The whole word must be the number: "12x" stops at the x and is refused, and so are "+5", an
// empty word and a value too big for int. After a refusal `out` may already hold the leading
// digits, so go by the result.
bool ParseInt(const std::string& s, int& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

Json Vec3(const glm::vec3& v) {
    return Json::Array{Json(v.x), Json(v.y), Json(v.z)};
}

// Frames of the drag that `flick` makes: enough for the aim to follow the finger.
constexpr int kFlickDragFrames = 6;

// "Menu/Main/bClassic": the names from the root down.
std::string PathOf(const platform::GameObject& o) {
    // Built from the leaf upwards by putting each parent's name in front, so the result has no
    // leading slash.
    std::string path = o.name;
    for (const platform::Transform* t = o.transform().parent(); t; t = t->parent())
        path = t->gameObject().name + "/" + path;
    return path;
}

bool IsControl(const platform::GameObject& o) {
    return o.GetComponent<platform::Button>() || o.GetComponent<platform::Toggle>();
}

// The object's middle lies on the screen and inside every clipping mask above it (a level
// button on a page view's other page does not).
bool InView(const platform::Runtime& rt, const platform::GameObject& o) {
    // An object without a RectTransform has no place on the screen and counts as out of view.
    const auto* rect = o.GetComponent<platform::RectTransform>();
    if (!rect) return false;
    const glm::vec2 c = rect->ScreenCenter();
    // The right and bottom edges are exclusive: on a screen 1280 wide, a middle at x = 1280 is
    // already off it.
    if (c.x < 0 || c.y < 0 || c.x >= rt.screen().width || c.y >= rt.screen().height) return false;
    // The walk starts at the parent, so a mask on the object itself does not count. The bounds are
    // x, y, width and height: a mask at x = 100 and 200 wide takes middles from 100 up to, but not
    // including, 300.
    for (const platform::Transform* t = o.transform().parent(); t; t = t->parent()) {
        if (!t->gameObject().GetComponent<platform::RectMask2D>()) continue;
        const glm::vec4 b = platform::ui::FrameOf(t->gameObject()).ScreenBounds();
        if (c.x < b.x || c.y < b.y || c.x >= b.x + b.z || c.y >= b.y + b.w) return false;
    }
    return true;
}

// Whether the touch at `at` lands on something outside `o` (over it, or nothing at all).
bool Covered(platform::Runtime& rt, const platform::GameObject& o, glm::vec2 at) {
    const platform::UiSystem* ui = platform::UiSystem::Of(rt);
    if (!ui) return false;
    const platform::Graphic* hit = ui->Raycast(at);
    const platform::GameObject* owner = hit ? &hit->gameObject() : nullptr;
    while (owner && owner != &o) {
        const platform::Transform* up = owner->transform().parent();
        owner = up ? &up->gameObject() : nullptr;
    }
    return owner == nullptr;
}

// What the player sees of the UI: every shown button and toggle (with its caption and
// whether it reacts) and every shown text that is not a control's caption.
Json VisibleUi(platform::Runtime& rt) {
    Json out = Json::MakeArray();
    for (platform::GameObject* o : rt.world().Objects(false)) {
        if (!platform::ui::IsShown(*o) || !InView(rt, *o)) continue;
        const auto* text = o->GetComponent<platform::Text>();
        const platform::Transform* parent = o->transform().parent();
        if (text && parent && IsControl(parent->gameObject())) continue;  // listed with it
        Json e = Json::MakeObject().Set("path", PathOf(*o));
        if (IsControl(*o)) {
            e.Set("control", o->GetComponent<platform::Button>() ? "button" : "toggle");
            e.Set("interactable", o->GetComponent<platform::Selectable>()->IsInteractable());
            // Where a finger presses it, in screen pixels (for input from outside: the
            // browser test taps there).
            const glm::vec2 at = o->GetComponent<platform::RectTransform>()->ScreenCenter();
            e.Set("at", Json::Array{Json(at.x), Json(at.y)});
            // Where a finger can touch it (x, y, width, height in screen pixels), and whether
            // something else lies over its middle and takes the touch there.
            const glm::vec4 r = platform::ui::FrameOf(*o).ScreenBounds();
            e.Set("rect", Json::Array{Json(r.x), Json(r.y), Json(r.z), Json(r.w)});
            if (Covered(rt, *o, at)) e.Set("covered", true);
            if (auto* t = o->GetComponent<platform::Toggle>()) e.Set("on", t->isOn());
            if (auto* caption = o->GetComponentInChildren<platform::Text>())
                e.Set("text", caption->visibleText());
        } else if (text) {
            if (text->text.empty()) continue;
            e.Set("text", text->visibleText());
        } else {
            continue;
        }
        out.Push(std::move(e));
    }
    return out;
}

}  // namespace

// Runs the frames back to back without waiting for real time, so 60 of them are one game second
// however long they take to compute.
void Driver::Frames(long n) {
    for (long i = 0; i < n; ++i) app_.Frame(App::kHeadlessFrame);
}

std::string Driver::Handle(const std::string& line) {
    std::vector<std::string> w = Words(line);
    if (w.empty()) return Fail("empty command").Dump();
    const std::string& cmd = w[0];
    // Counts the words after the command, while `w` includes the command itself: "load A 2" has
    // three words and passes arity(1, 2). Test it before touching w[1] and later words, as the &&
    // and ?: chains below do, because it is what guarantees they exist.
    auto arity = [&](std::size_t min, std::size_t max) {
        return w.size() >= min + 1 && w.size() <= max + 1;
    };
    Json answer;
    // Taken before the command runs, so the comparison at the end blames this command for its own
    // failed writes and not for earlier ones.
    const long failedWrites = app_.store().FailedWriteCount();
    if (cmd == "load") {
        answer =
            arity(1, 2) ? Load(w[1], w.size() > 2 ? w[2] : "") : Fail("usage: load SCENE [LEVEL]");
    } else if (cmd == "run") {
        double s = 0;
        answer = arity(1, 1) && ParseDouble(w[1], s) ? RunFor(s) : Fail("usage: run SECONDS");
    } else if (cmd == "wait-turn") {
        double s = 30.0;
        // The size test guards w[1], which is absent when the limit is left out; the 30 seconds
        // set above then stand.
        if (!arity(0, 1) || (w.size() == 2 && !ParseDouble(w[1], s)))
            answer = Fail("usage: wait-turn [MAX_SECONDS]");
        else
            answer = WaitTurn(s);
    } else if (cmd == "flick") {
        double dx = 0, dz = 0;
        answer = arity(3, 3) && ParseDouble(w[2], dx) && ParseDouble(w[3], dz)
                     ? Flick(w[1], static_cast<float>(dx), static_cast<float>(dz))
                     : Fail("usage: flick NAME DX DZ");
    } else if (cmd == "aim") {
        double dx = 0, dz = 0;
        answer = arity(3, 3) && ParseDouble(w[2], dx) && ParseDouble(w[3], dz)
                     ? Aim(w[1], static_cast<float>(dx), static_cast<float>(dz))
                     : Fail("usage: aim NAME DX DZ");
    } else if (cmd == "touch") {
        double x = 0, y = 0;
        if (w.size() == 2 && w[1] == "up")
            answer = Touch("up", 0, 0);
        else if (w.size() == 4 && (w[1] == "down" || w[1] == "move") && ParseDouble(w[2], x) &&
                 ParseDouble(w[3], y))
            answer = Touch(w[1], static_cast<float>(x), static_cast<float>(y));
        else
            answer = Fail("usage: touch down X Y | touch move X Y | touch up");
    } else if (cmd == "press") {
        answer = arity(1, 1) ? Press(w[1]) : Fail("usage: press BUTTON-PATH");
    } else if (cmd == "screenshot") {
        if (!arity(1, 1))
            answer = Fail("usage: screenshot FILE");
        else if (!app_.renderer() || app_.renderer()->headless())
            answer = Fail("no pixels to save: start the driver with --screenshot FILE");
        else if (!app_.Screenshot(w[1]))
            answer = Fail("could not write " + w[1]);
        else
            answer = Ok().Set("file", w[1]);
    } else if (cmd == "net") {
        if (!app_.hooks().net) {
            answer = Fail("this game has no network play");
        } else {
            // The game's hook interprets the words itself. An "error" in its result becomes a
            // failure and its other fields are dropped; otherwise its fields are copied next to
            // "ok".
            Json r = app_.hooks().net(app_.runtime(), {w.begin() + 1, w.end()});
            const Json* error = r.Get("error");
            answer = error ? Fail(error->string()) : Ok();
            if (!error && r.isObject())
                for (const auto& [k, v] : r.object()) answer.Set(k, v);
        }
    } else if (cmd == "back") {
        answer = arity(0, 0) ? Back() : Fail("usage: back");
    } else if (cmd == "state") {
        answer = arity(0, 0) ? State() : Fail("usage: state");
    } else if (cmd == "get") {
        if (!arity(1, 1)) {
            answer = Fail("usage: get KEY");
        } else {
            // A key that was never stored reads as 0, the default passed here, so the answer does
            // not tell the two apart.
            answer = Ok().Set("key", w[1]).Set("value", app_.store().GetInt(w[1], 0));
        }
    } else if (cmd == "set") {
        int v = 0;
        if (!arity(2, 2) || !ParseInt(w[2], v)) {
            answer = Fail("usage: set KEY INT");
        } else {
            app_.store().SetInt(w[1], v);
            answer = Ok().Set("key", w[1]).Set("value", v);
        }
    } else if (cmd == "quit") {
        // Just sets the flag: Run still prints this answer, then stops before reading another
        // line.
        quit_ = true;
        answer = Ok();
    } else {
        answer = Fail("unknown command '" + cmd + "'");
    }
    // Whatever the command did, progress it wrote that did not reach the file is a failure.
    if (app_.store().FailedWriteCount() != failedWrites && answer.isObject())
        answer.Set("ok", false)
            .Set("error", "progress cannot be saved: " + app_.store().SaveProblem());
    return answer.Dump();
}

int Driver::Run(std::istream& in, std::ostream& out) {
    // `quit_` is tested before getline, so nothing after "quit" is taken from the input. Each line
    // gets exactly one answer, flushed at once, so a program on the other end of a pipe can wait
    // for it before sending more.
    for (std::string line; !quit_ && std::getline(in, line);) {
        // Input with CRLF line ends would otherwise keep the carriage return.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out << Handle(line) << '\n' << std::flush;
    }
    return 0;
}

Json Driver::Load(const std::string& scene, const std::string& level) {
    platform::Runtime& rt = app_.runtime();
    if (!rt.scenes().ByName(scene)) return Fail("no scene named '" + scene + "'");
    if (!level.empty()) {
        int n = 0;
        if (!ParseInt(level, n) || n < 1) return Fail("level must be a positive number");
        // The level is set before the scene loads, so that the scene can be built from it. The
        // scene name was checked first, so an unknown scene leaves the level alone.
        if (!app_.hooks().setLevel || !app_.hooks().setLevel(scene, n))
            return Fail("scene '" + scene + "' has no level");
    }
    // As every way the game itself leaves a scene does: a tutorial or pause menu that stopped
    // time in the old scene must not freeze the new one.
    rt.time().timeScale = 1.0;
    rt.LoadSceneNow(scene);
    Frames(1);
    return Ok().Set("scene", rt.activeScene().name).Set("time", rt.time().time());
}

Json Driver::RunFor(double seconds) {
    if (seconds < 0 || seconds > kMaxRunSeconds)
        return Fail("seconds must be between 0 and " +
                    std::to_string(static_cast<int>(kMaxRunSeconds)));
    // Rounds to whole frames: 0.05 s is 3 frames, while 0.005 s is 0.3 of a frame and runs none.
    Frames(std::lround(seconds / App::kHeadlessFrame));
    return Ok().Set("time", app_.runtime().time().time());
}

Json Driver::WaitTurn(double maxSeconds) {
    if (maxSeconds < 0 || maxSeconds > kMaxRunSeconds) return Fail("max seconds out of range");
    const GameDescription& h = app_.hooks();
    if (!h.playerMayFlick) return Fail("this game has no turns to wait for");
    platform::Runtime& rt = app_.runtime();
    const std::string scene = rt.activeScene().name;
    // Measured in unscaled time, so a game that has stopped its own clock with timeScale 0 still
    // reaches the timeout.
    const double start = rt.time().unscaledTime();
    std::string reason = "timeout";
    for (;;) {
        // The order of the tests decides the reason given: a changed scene comes before game over,
        // and game over before a turn. The timeout is tested last, so a limit of 0 still reports a
        // turn that is already there, without running a frame.
        if (rt.activeScene().name != scene) {
            reason = "scene";
            break;
        }
        if (h.gameOver && h.gameOver(rt)) {
            reason = "over";
            break;
        }
        if (h.playerMayFlick(rt)) {
            reason = "turn";
            break;
        }
        if (rt.time().unscaledTime() - start >= maxSeconds) break;
        Frames(1);
    }
    return Ok()
        .Set("reason", reason)
        .Set("scene", rt.activeScene().name)
        .Set("time", rt.time().time());
}

bool Driver::AimPoints(const std::string& name, float dx, float dz, glm::vec3& from, glm::vec3& to,
                       std::string& error) {
    platform::Runtime& rt = app_.runtime();
    platform::GameObject* pawn = rt.world().Find(name);
    if (!pawn) return error = "no active object named '" + name + "'", false;
    platform::Camera* cam = platform::Camera::Main(rt.world());
    if (!cam) return error = "the scene has no camera to aim through", false;
    const glm::vec3 at = pawn->transform().position();
    from = cam->WorldToScreenPoint(at);
    if (from.z <= 0) return error = "'" + name + "' is behind the camera", false;
    // The drag's end: the point of the pawn's depth plane (where the aim reads the finger)
    // that lies along (dx, dz) from the pawn in x and z, so the shot goes exactly the other
    // way, and as far from the pawn as (dx, dz) is long. The aim measures the drag on that
    // tilted plane: the point over pawn + (dx, dz) would lie further off along the camera's
    // line of sight than across it, and the same drag would be stronger along z than along x.
    const glm::vec3 fwd = cam->transform().forward();
    if (std::abs(fwd.y) < 1e-4f)
        return error = "the camera looks level: no depth plane to aim on", false;
    const float length = std::hypot(dx, dz);
    glm::vec3 d(0.0f);
    if (length > 0.0f) {
        // Along (dx, 0, dz) and up or down to stay on the plane: (s dx, -s c, s dz), with c
        // the rise per unit of (dx, dz), scaled back to the drag's length.
        const float c = (fwd.x * dx + fwd.z * dz) / fwd.y;
        const float s = length / std::sqrt(length * length + c * c);
        d = {s * dx, -s * c, s * dz};
    }
    to = cam->WorldToScreenPoint(at + d);
    return true;
}

// Gives the two ends of the drag that Flick would make, without input and without running a frame.
// A caller can perform the drag itself with touch commands.
Json Driver::Aim(const std::string& name, float dx, float dz) {
    glm::vec3 from, to;
    std::string error;
    if (!AimPoints(name, dx, dz, from, to, error)) return Fail(error);
    return Ok()
        .Set("from", Json::Array{Json(from.x), Json(from.y)})
        .Set("to", Json::Array{Json(to.x), Json(to.y)});
}

Json Driver::Flick(const std::string& name, float dx, float dz) {
    glm::vec3 from, to;
    std::string error;
    if (!AimPoints(name, dx, dz, from, to, error)) return Fail(error);
    platform::Runtime& rt = app_.runtime();
    platform::Input& in = app_.input();
    // Each pointer change gets a frame of its own, so the game sees press, drag and release one
    // after another, eight frames in all. The answer says the drag was made, not that the pawn
    // moved; nothing here asks whether the player may flick.
    in.PointerDown(from.x, from.y);
    Frames(1);
    for (int i = 1; i <= kFlickDragFrames; ++i) {
        // Counts from 1 to 6, so a drag from x = 400 to 340 moves to 390, 380 and on to 340: the
        // last step is t = 1 and lands on the target before the release.
        float t = static_cast<float>(i) / kFlickDragFrames;
        in.PointerMove(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t);
        Frames(1);
    }
    in.PointerUp();
    Frames(1);
    return Ok()
        .Set("from", Json::Array{Json(from.x), Json(from.y)})
        .Set("to", Json::Array{Json(to.x), Json(to.y)})
        .Set("time", rt.time().time());
}

Json Driver::Touch(const std::string& phase, float x, float y) {
    platform::Input& in = app_.input();
    if (phase == "down")
        in.PointerDown(x, y);
    else if (phase == "move")
        in.PointerMove(x, y);
    else
        in.PointerUp();
    // One frame per phase lets the game react before the next command. The pointer stays down
    // between commands until "touch up".
    Frames(1);
    return Ok().Set("time", app_.runtime().time().time());
}

Json Driver::Press(const std::string& path) {
    platform::Runtime& rt = app_.runtime();
    platform::GameObject* o = rt.world().Find(path);
    if (!o || !IsControl(*o)) return Fail("no active button or toggle at '" + path + "'");
    if (!platform::ui::IsShown(*o)) return Fail("'" + path + "' is not shown");
    auto* selectable = o->GetComponent<platform::Selectable>();
    if (!selectable->IsInteractable()) return Fail("'" + path + "' is not usable");
    const glm::vec2 at = o->GetComponent<platform::RectTransform>()->ScreenCenter();
    if (!InView(rt, *o)) return Fail("'" + path + "' is off the screen");
    // Pressed where a finger would press it: whatever lies on top there takes the touch.
    if (Covered(rt, *o, at)) {
        const platform::UiSystem* ui = platform::UiSystem::Of(rt);
        const platform::Graphic* hit = ui->Raycast(at);
        return Fail("'" + path + "' is covered by " +
                    (hit ? "'" + PathOf(hit->gameObject()) + "'" : std::string("nothing")));
    }
    platform::Input& in = app_.input();
    in.PointerDown(at.x, at.y);
    Frames(1);
    in.PointerUp();
    Frames(1);
    return Ok()
        .Set("at", Json::Array{Json(at.x), Json(at.y)})
        .Set("scene", rt.activeScene().name)
        .Set("time", rt.time().time());
}

Json Driver::Back() {
    app_.input().PressBack();
    Frames(1);
    return Ok()
        .Set("scene", app_.runtime().activeScene().name)
        .Set("time", app_.runtime().time().time());
}

Json Driver::State() {
    platform::Runtime& rt = app_.runtime();
    const GameDescription& h = app_.hooks();
    Json s = Ok();
    s.Set("scene", rt.activeScene().name);
    s.Set("buildIndex", rt.activeScene().buildIndex);
    s.Set("time", rt.time().time());
    // The game's hooks are optional. Without them globals, controller and hud are empty objects,
    // so a reader finds these keys regardless, while "net" is left out altogether.
    s.Set("globals", h.globals ? h.globals(rt) : Json::MakeObject());
    s.Set("controller", h.controller ? h.controller(rt) : Json::MakeObject());
    Json objects = Json::MakeArray();
    for (platform::GameObject* o : rt.world().Objects(true)) {
        if (h.isUi && h.isUi(*o)) continue;
        Json entry = Json::MakeObject()
                         .Set("name", o->name)
                         .Set("tag", o->tag)
                         .Set("active", o->activeInHierarchy())
                         .Set("pos", Vec3(o->transform().position()));
        // Reported for active bodies alone, so a missing "sleeping" means there is no Rigidbody or
        // the object is inactive.
        if (auto* body = o->GetComponent<platform::Rigidbody>(); body && o->activeInHierarchy())
            entry.Set("sleeping", body->IsSleeping());
        objects.Push(std::move(entry));
    }
    s.Set("objects", std::move(objects));
    s.Set("hud", h.hud ? h.hud(rt) : Json::MakeObject());
    if (h.network) s.Set("net", h.network(rt));
    s.Set("ui", VisibleUi(rt));
    s.Set("timeScale", rt.time().timeScale);
    Json keys = Json::MakeObject();
    for (const auto& [k, v] : app_.store().All()) keys.Set(k, v);
    s.Set("store", std::move(keys));
    Json log = Json::MakeArray();
    for (const std::string& l : platform::log::Recent()) log.Push(l);
    s.Set("log", std::move(log));
    return s;
}

}  // namespace app
