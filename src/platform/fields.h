#pragma once
// A class's field list, written once and walked by whoever needs it: the network's state
// serialiser (platform/net/net_object.h), the driver's `state` dump (FieldsJson below) and
// the tests. A class lists its fields in a member template:
//
//     template <class V> void Fields(V& v) {
//         Base::Fields(v);                       // a base's fields first, when it has some
//         v.Sync("p1Score", p1Score, &Self::OnScore1PChanged);  // synchronised, with a hook
//         v.Sync("nextTurn", nextTurn);          // synchronised, stored as it arrives
//         v.Local("p1Collide", p1Collide);       // this device's own: shown, never sent
//         v.View("m_Pawns", [&] { return static_cast<int>(m_Pawns.size()); });  // computed
//     }
//
// `Sync` fields take dirty bits 1, 2, 4, … in the order they are listed (their declaration
// order on the wire), so the order of the list is the wire order. A class without a network
// side lists only `Local` and `View` entries. Statics may be listed like members.
//
// A visitor supplies the three member templates and ignores what it does not need; `View`
// callables are only called by visitors that show values, so they cost the serialiser
// nothing.
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "platform/json.h"
#include "platform/runtime/game_object.h"

namespace platform {

// What a field looks like in the driver's JSON.
inline Json FieldJson(const Json& j) {
    return j;
}
inline Json FieldJson(bool b) {
    return Json(b);
}
template <class T>
requires std::is_arithmetic_v<T> Json FieldJson(T v) {
    return Json(static_cast<double>(v));
}
inline Json FieldJson(const std::string& s) {
    return Json(s);
}
inline Json FieldJson(const char* s) {
    return Json(s);
}
inline Json FieldJson(const glm::vec3& v) {
    return Json(Json::Array{Json(v.x), Json(v.y), Json(v.z)});
}
/// Objects by name, in list order.
inline Json FieldJson(const std::vector<GameObject*>& objects) {
    Json a = Json::MakeArray();
    for (const GameObject* o : objects) a.Push(o ? o->name : std::string());
    return a;
}

/// Writes every listed field into a JSON object, in list order.
class JsonFieldVisitor {
  public:
    explicit JsonFieldVisitor(Json& out) : out_(out) {}
    template <class T, class... Hook>
    void Sync(const char* name, T& field, Hook&&...) {
        out_.Set(name, FieldJson(field));
    }
    template <class T>
    void Local(const char* name, const T& field) {
        out_.Set(name, FieldJson(field));
    }
    template <class F>
    void View(const char* name, F&& compute) {
        out_.Set(name, FieldJson(compute()));
    }

  private:
    Json& out_;
};

/// The object's fields as the driver shows them.
template <class T>
Json FieldsJson(T& object) {
    Json j = Json::MakeObject();
    JsonFieldVisitor v(j);
    object.Fields(v);
    return j;
}

}  // namespace platform
