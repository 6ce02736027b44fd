// The component runtime: lifecycle order, sequences, invokes, copies, destroys, scenes.
#include "platform/runtime/runtime.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace platform {
namespace {

// One frame at 60 per second. The tests below count in it: 30 frames are 0.5 s and 120 are 2 s.
constexpr double kFrame = 1.0 / 60.0;

// Global so that Recorders can reach the list wherever the runtime creates or copies them. It is
// set only while a RuntimeTest runs; while it is null, Note drops the call.
std::vector<std::string>* gCalls = nullptr;

// Records every callback it receives into gCalls as "name:Callback".
class Recorder : public Behaviour<Recorder> {
  public:
    explicit Recorder(std::string name = "r") : label(std::move(name)) {}
    std::string label;
    void Awake() override { Note("Awake"); }
    void OnEnable() override { Note("OnEnable"); }
    void Start() override { Note("Start"); }
    void FixedUpdate() override { Note("FixedUpdate"); }
    void Update() override { Note("Update"); }
    void LateUpdate() override { Note("LateUpdate"); }
    void OnDisable() override { Note("OnDisable"); }
    void OnDestroy() override { Note("OnDestroy"); }

  private:
    void Note(const char* what) {
        if (gCalls) gCalls->push_back(label + ":" + what);
    }
};

class RuntimeTest : public ::testing::Test {
  protected:
    void SetUp() override { gCalls = &calls; }
    // Must be cleared here, before the members go: `calls` is declared after `rt` and so is
    // destroyed first, and a callback made while the Runtime is torn down would otherwise write
    // into a dead vector.
    void TearDown() override { gCalls = nullptr; }
    // Returns the calls so far and leaves the list empty, so each expectation sees just what
    // happened since the previous Take.
    std::vector<std::string> Take() { return std::exchange(calls, {}); }
    Runtime rt;
    std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

TEST_F(RuntimeTest, LifecycleRunsInTheDocumentedOrder) {
    GameObject* go = rt.world().CreateObject("a");
    go->AddComponent<Recorder>("a");
    EXPECT_EQ(Take(), (Calls{"a:Awake", "a:OnEnable"}));

    // Start waits for the first frame, unlike Awake and OnEnable, which already ran inside
    // AddComponent.
    rt.RunFrame(kFrame);
    EXPECT_EQ(Take(), (Calls{"a:Start", "a:FixedUpdate", "a:Update", "a:LateUpdate"}));

    go->SetActive(false);
    go->SetActive(true);
    EXPECT_EQ(Take(), (Calls{"a:OnDisable", "a:OnEnable"}));  // no second Awake or Start

    rt.world().Destroy(go);
    EXPECT_EQ(Take(), (Calls{"a:OnDisable"}));
    rt.RunFrame(kFrame);  // object gone before the frame's end, OnDestroy at the end
    EXPECT_EQ(Take(), (Calls{"a:OnDestroy"}));
    EXPECT_EQ(rt.world().objectCount(), 0u);
}

TEST_F(RuntimeTest, DisabledComponentAndInactiveObjectGetNoFrameCalls) {
    GameObject* parent = rt.world().CreateObject("p");
    GameObject* child = rt.world().CreateObject("c", parent);
    parent->SetActive(false);
    child->AddComponent<Recorder>("c");
    EXPECT_TRUE(Take().empty());  // Awake waits for the first activation

    Recorder* off = rt.world().CreateObject("o")->AddComponent<Recorder>("o");
    off->SetEnabled(false);
    // Drops what creating and disabling "o" recorded. It was switched off before its first frame,
    // so not even Start may follow.
    Take();
    rt.RunFrame(kFrame);
    EXPECT_TRUE(Take().empty());

    // Activating the parent makes the child active too, and its postponed Awake comes now,
    // followed by OnEnable. "o" adds nothing, as its own switch is still off.
    parent->SetActive(true);
    EXPECT_EQ(Take(), (Calls{"c:Awake", "c:OnEnable"}));
    // An object is found by its path from the root as well as by its bare name.
    EXPECT_EQ(rt.world().Find("p/c"), child);
    EXPECT_EQ(rt.world().Find("c"), child);
}

// A sequence component that writes the times of its steps. `steps` counts them where a test
// can still read it after the component is freed.
class Stepper : public Behaviour<Stepper> {
  public:
    std::vector<double> stamps;
    std::shared_ptr<std::size_t> steps = std::make_shared<std::size_t>(0);
    // Leaves five stamps when it runs to its end: the start time, 0.5 s later, one frame after
    // that, the -1 from Child, and 0.25 s after Child began.
    Sequence Run() {
        Stamp(runtime().time().time());
        co_await WaitSeconds(0.5);
        Stamp(runtime().time().time());
        co_await NextFrame();
        Stamp(runtime().time().time());
        // Awaiting another Sequence holds this one until the child has finished, so Child's stamp
        // lands before the next one here.
        co_await Child();
        Stamp(runtime().time().time());
    }
    Sequence Child() {
        co_await WaitSeconds(0.25);
        // A marker no clock reading can equal, which shows in the list where the child ended.
        Stamp(-1.0);
    }

  private:
    void Stamp(double t) {
        stamps.push_back(t);
        ++*steps;
    }
};

TEST_F(RuntimeTest, SequenceStepsEagerlyThenWaitsScaledTimeAndFrames) {
    Stepper* s = rt.world().CreateObject("s")->AddComponent<Stepper>();
    s->StartSequence(s->Run());
    ASSERT_EQ(s->stamps.size(), 1u);  // first step ran inside StartSequence
    // Two seconds of frames, well past the roughly 0.77 s that the whole sequence takes.
    for (int i = 0; i < 120; ++i) rt.RunFrame(kFrame);
    ASSERT_EQ(s->stamps.size(), 5u);
    EXPECT_NEAR(s->stamps[1], 0.5, 1e-9);
    EXPECT_NEAR(s->stamps[2], 0.5 + kFrame, 1e-9);
    EXPECT_EQ(s->stamps[3], -1.0);
    // The waits add up to 30 + 1 + 15 = 46 frames, about 0.767 s.
    EXPECT_NEAR(s->stamps[4], 0.5 + kFrame + 0.25, 1e-9);
}

TEST_F(RuntimeTest, TimeScaleSlowsSequencesButNotUnscaledTime) {
    Stepper* s = rt.world().CreateObject("s")->AddComponent<Stepper>();
    rt.time().timeScale = 0.5;
    s->StartSequence(s->Run());
    // At half scale a frame adds 1/120 s of scaled time, so 60 frames reach 0.5 s just as the last
    // one runs. That ends the first wait and gives the second stamp; the NextFrame after it would
    // need a 61st frame.
    for (int i = 0; i < 60; ++i) rt.RunFrame(kFrame);
    EXPECT_NEAR(rt.time().unscaledTime(), 1.0, 1e-9);
    EXPECT_NEAR(rt.time().time(), 0.5, 1e-9);
    EXPECT_EQ(s->stamps.size(), 2u);
}

TEST_F(RuntimeTest, SequencesStopOnDeactivateAndDestroyButNotOnDisable) {
    struct Case {
        const char* what;
        void (*act)(GameObject*, Stepper*);
        // 5 means the sequence ran to its end; 1 means only the eager first step inside
        // StartSequence was taken.
        std::size_t stampsAfter;
    };
    const Case cases[] = {
        {"disable component", [](GameObject*, Stepper* s) { s->SetEnabled(false); }, 5},
        {"deactivate object", [](GameObject* o, Stepper*) { o->SetActive(false); }, 1},
        {"destroy object", [](GameObject* o, Stepper*) { o->world().Destroy(o); }, 1},
    };
    for (const Case& c : cases) {
        // A fresh Runtime for each case, so nothing left by one case can count in the next one's
        // sequenceCount.
        Runtime local;
        GameObject* o = local.world().CreateObject("s");
        Stepper* s = o->AddComponent<Stepper>();
        s->StartSequence(s->Run());
        c.act(o, s);
        // Taken before any frame runs: Destroy only marks the object, so `s` can still be read
        // here but not after the loop.
        const std::shared_ptr<std::size_t> steps = s->steps;  // a destroyed `s` is freed
        for (int i = 0; i < 120; ++i) local.RunFrame(kFrame);
        EXPECT_EQ(*steps, c.stampsAfter) << c.what;
        EXPECT_EQ(local.scheduler().sequenceCount(), 0u) << c.what;
    }
}

// A pawn's removal ends by switching its own object off, which stops the very sequence that
// is running: its frame must survive until the step returns.
class SelfOff : public Behaviour<SelfOff> {
  public:
    int steps = 0;
    Sequence Run() {
        ++steps;
        co_await WaitSeconds(0.1);
        ++steps;
        gameObject().SetActive(false);
        ++steps;  // still runs: the step goes on to its next suspension or end
        co_await NextFrame();
        ++steps;  // never: the sequence was stopped
    }
};

TEST_F(RuntimeTest, SequenceMaySwitchItsOwnObjectOff) {
    SelfOff* s = rt.world().CreateObject("s")->AddComponent<SelfOff>();
    s->StartSequence(s->Run());
    for (int i = 0; i < 30; ++i) rt.RunFrame(kFrame);
    // The 30 frames cover 0.5 s, far beyond the 0.1 s wait, so a fourth step would have shown up
    // had the sequence gone on.
    EXPECT_EQ(s->steps, 3);
    EXPECT_FALSE(s->gameObject().activeSelf());
    EXPECT_EQ(rt.scheduler().sequenceCount(), 0u);
}

TEST_F(RuntimeTest, InvokeRepeatingFiresAtExactTimesAndStopsOnCancel) {
    Stepper* owner = rt.world().CreateObject("o")->AddComponent<Stepper>();
    std::vector<double> fired;
    // The first number is the delay before the first call, the second the gap between calls: 0.2,
    // 0.7, 1.2 and then 1.7 s, which is just past the 100 frames run below.
    owner->InvokeRepeating([&] { fired.push_back(rt.time().time()); }, 0.2, 0.5);
    for (int i = 0; i < 100; ++i) rt.RunFrame(kFrame);  // 1.667 s
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_NEAR(fired[0], 0.2, 1e-9);
    EXPECT_NEAR(fired[1], 0.7, 1e-9);
    EXPECT_NEAR(fired[2], 1.2, 1e-9);
    owner->CancelInvoke();
    // These frames reach about 3.3 s, so the call due at 1.7 s would have fired but for the
    // cancel.
    for (int i = 0; i < 100; ++i) rt.RunFrame(kFrame);
    EXPECT_EQ(fired.size(), 3u);
    EXPECT_FALSE(owner->IsInvoking());
}

// An idle window sleeps until the next sequence or call is due: the scheduler says how long
// that is, and 0 while a sequence waits for the next frame.
TEST_F(RuntimeTest, SecondsToNextIsTheNearestWaitAndZeroForTheNextFrame) {
    EXPECT_EQ(rt.scheduler().SecondsToNext(), std::numeric_limits<double>::infinity());
    Stepper* s = rt.world().CreateObject("s")->AddComponent<Stepper>();
    s->StartSequence(s->Run());  // waits 0.5 s
    EXPECT_NEAR(rt.scheduler().SecondsToNext(), 0.5, 1e-9);
    s->InvokeRepeating([] {}, 0.2, 1.0);
    EXPECT_NEAR(rt.scheduler().SecondsToNext(), 0.2, 1e-9);
    rt.RunFrame(kFrame);
    EXPECT_NEAR(rt.scheduler().SecondsToNext(), 0.2 - kFrame, 1e-9);
    s->CancelInvoke();
    while (s->stamps.size() < 2) rt.RunFrame(kFrame);  // now waiting for the next frame
    EXPECT_EQ(rt.scheduler().SecondsToNext(), 0.0);
}

TEST_F(RuntimeTest, InvokeCanCancelItselfFromInsideTheCall) {
    Stepper* owner = rt.world().CreateObject("o")->AddComponent<Stepper>();
    int n = 0;
    owner->InvokeRepeating(
        [&] {
            if (++n == 2) owner->CancelInvoke();
        },
        0.0, 0.1);
    // One second leaves room for about ten calls at this interval, so a count of 2 shows that the
    // cancel made inside the second call took effect.
    for (int i = 0; i < 60; ++i) rt.RunFrame(kFrame);
    EXPECT_EQ(n, 2);
}

// Holds references into its own tree and out of it.
class Linker : public Behaviour<Linker> {
  public:
    GameObject* child = nullptr;
    Recorder* childRecorder = nullptr;
    GameObject* outside = nullptr;
    // Passes each reference to the map, which replaces it if it points into the copied tree and
    // leaves it alone otherwise. A reference added to this class has to be added here too, or the
    // copy would keep pointing into the template.
    void RemapRefs(const RefMap& map) override {
        map(child);
        map(childRecorder);
        map(outside);
    }
};

TEST_F(RuntimeTest, InstantiateCopiesTreeAndRemapsInnerReferences) {
    GameObject* outside = rt.world().CreateObject("outside");
    GameObject* tpl = rt.world().CreateTemplate("Set");
    GameObject* tplChild = rt.world().CreateTemplate("Pawn1", tpl);
    tplChild->tag = "Pawn";
    tplChild->transform().localPosition = {1, 2, 3};
    auto* link = tpl->AddComponent<Linker>();
    link->child = tplChild;
    // The label is copied along with the component, which is why the copy's calls below are
    // recorded under "tpl".
    link->childRecorder = tplChild->AddComponent<Recorder>("tpl");
    link->outside = outside;
    EXPECT_TRUE(Take().empty());                 // templates get no callbacks
    EXPECT_EQ(rt.world().Find("Set"), nullptr);  // ... and are never found

    GameObject* copy = rt.world().Instantiate(*tpl);
    EXPECT_EQ(Take(), (Calls{"tpl:Awake", "tpl:OnEnable"}));
    auto* copyLink = copy->GetComponent<Linker>();
    ASSERT_NE(copyLink, nullptr);
    // The copy keeps the template's names, and since finds skip templates this path can only lead
    // to the copy.
    GameObject* copyChild = rt.world().Find("Set/Pawn1");
    ASSERT_NE(copyChild, nullptr);
    EXPECT_EQ(copyLink->child, copyChild);
    EXPECT_EQ(copyLink->childRecorder, copyChild->GetComponent<Recorder>());
    EXPECT_NE(copyLink->childRecorder, link->childRecorder);
    EXPECT_EQ(copyLink->outside, outside);  // outside the tree: unchanged
    EXPECT_EQ(copyChild->tag, "Pawn");
    // The copy's root sits at the origin without rotation, so the child's world position equals
    // the local one set on the template.
    EXPECT_EQ(copyChild->transform().position(), glm::vec3(1, 2, 3));
    // Exactly one: the template's child carries the same tag but must not be counted.
    EXPECT_EQ(rt.world().FindGameObjectsWithTag("Pawn").size(), 1u);
}

TEST_F(RuntimeTest, DestroyIsDeferredToTheEndOfTheFrame) {
    class Killer : public Behaviour<Killer> {
      public:
        GameObject* victim = nullptr;
        bool victimFoundAfterDestroy = false;
        void Update() override {
            if (!victim) return;
            world().Destroy(victim);
            // Reading the victim's id after Destroy works because the object is freed only at the
            // end of the frame, although finds already skip it.
            victimFoundAfterDestroy = world().FindById(victim->id()) != nullptr;
            // Forgets the pointer, so a later Update neither destroys the object twice nor reads
            // freed memory.
            victim = nullptr;
        }
    };
    GameObject* victim = rt.world().CreateObject("victim");
    rt.world().CreateObject("kid", victim)->AddComponent<Recorder>("kid");
    auto* killer = rt.world().CreateObject("killer")->AddComponent<Killer>();
    killer->victim = victim;
    rt.RunFrame(kFrame);
    Calls c = Take();
    // The child's Update ran in the same frame before the destroy, then OnDisable,
    // and OnDestroy only at the frame's end.
    ASSERT_GE(c.size(), 2u);
    EXPECT_EQ(c[c.size() - 2], "kid:OnDisable");
    EXPECT_EQ(c.back(), "kid:OnDestroy");
    EXPECT_FALSE(killer->victimFoundAfterDestroy);  // finds skip doomed objects at once
    EXPECT_EQ(rt.world().Find("victim"), nullptr);
    // Only the killer remains: destroying the victim took its child along.
    EXPECT_EQ(rt.world().objectCount(), 1u);
}

TEST_F(RuntimeTest, SceneLoadIsDeferredKeepsPersistentObjectsAndNotifies) {
    int builtB = 0;
    rt.scenes().Register("A", 0, [](Runtime& r) { r.world().CreateObject("inA"); });
    rt.scenes().Register("B", 1, [&](Runtime& r) {
        ++builtB;
        r.world().CreateObject("inB");
    });
    std::vector<std::string> loaded;
    rt.AddSceneLoadedListener([&](const SceneInfo& s) { loaded.push_back(s.name); });
    // Switches at once rather than at the end of a frame, so scene A is already in place when the
    // keeper is created.
    ASSERT_TRUE(rt.LoadSceneNow("A"));
    GameObject* keeper = rt.world().CreateObject("keeper");
    keeper->AddComponent<Recorder>("keeper");
    rt.world().KeepAcrossLoads(keeper);
    Take();

    // Here the scene is chosen by its build index; the last check of this test asks by name. True
    // means that the request was accepted, not that the scene has changed.
    EXPECT_TRUE(rt.LoadScene(1));
    EXPECT_EQ(rt.activeScene().name, "A");  // not yet: at the end of the frame
    EXPECT_NE(rt.world().Find("inA"), nullptr);
    rt.RunFrame(kFrame);
    EXPECT_EQ(rt.activeScene().name, "B");
    EXPECT_EQ(rt.activeScene().buildIndex, 1);
    EXPECT_EQ(builtB, 1);
    EXPECT_EQ(rt.world().Find("inA"), nullptr);
    EXPECT_NE(rt.world().Find("inB"), nullptr);
    EXPECT_EQ(rt.world().Find("keeper"), keeper);
    // "A" is in the list because the listener was added before LoadSceneNow.
    EXPECT_EQ(loaded, (std::vector<std::string>{"A", "B"}));
    // The keeper's Recorder may log its usual frame calls, but an OnDestroy would mean that the
    // load had torn it down.
    for (const std::string& c : Take()) EXPECT_EQ(c.find("OnDestroy"), std::string::npos) << c;
    EXPECT_FALSE(rt.LoadScene("Nowhere"));
}

// Lookups by type: a base finds its subtypes, an interface finds its implementers, and finds
// by type keep scene order while components come and go after the type's first find.
struct Shape : Component {
    virtual int corners() const = 0;
};
struct Square : Behaviour<Square, Shape> {
    int corners() const override { return 4; }
};
struct Triangle : Behaviour<Triangle, Shape> {
    int corners() const override { return 3; }
};
// Not derived from Component, so a lookup can reach it only by casting across from the component's
// real type.
struct Named {
    virtual ~Named() = default;
    virtual std::string title() const = 0;
};
struct Sign : Behaviour<Sign>, Named {
    std::string title() const override { return "sign"; }
};

TEST_F(RuntimeTest, TypeLookupsFollowTheHierarchyAndFindsKeepSceneOrder) {
    World& w = rt.world();
    GameObject* a = w.CreateObject("a");
    a->AddComponent<Recorder>();
    Sign* sign = a->AddComponent<Sign>();
    EXPECT_EQ(a->GetComponent<Named>(), static_cast<Named*>(sign));  // a cross cast
    EXPECT_EQ(a->GetComponent<Named>()->title(), "sign");
    EXPECT_EQ(a->GetComponent<Shape>(), nullptr);

    GameObject* b = w.CreateObject("b");
    b->AddComponent<Triangle>();
    GameObject* hidden = w.CreateObject("hidden");
    hidden->AddComponent<Square>();
    hidden->SetActive(false);
    GameObject* tmpl = w.CreateTemplate("template");
    tmpl->AddComponent<Square>();
    // Lists corner counts in the order found, so one vector checks both which shapes were found
    // and their order. `inactive` also lets in shapes on inactive objects.
    auto corners = [&](bool inactive) {
        std::vector<int> out;
        for (Shape* s : w.FindObjectsOfType<Shape>(inactive)) out.push_back(s->corners());
        return out;
    };
    // Only the Triangle on "b" is active. With inactive objects let in, the Square on "hidden"
    // follows it; the template's Square appears in neither list.
    EXPECT_EQ(corners(false), (std::vector<int>{3}));  // the first find builds the registry
    EXPECT_EQ(corners(true), (std::vector<int>{3, 4}));

    // Joining later: on an older object it slots in by creation order, copies at the end.
    Square* onA = a->AddComponent<Square>();
    GameObject* copy = w.Instantiate(*tmpl);
    // In order: the new Square on "a", the Triangle on "b", the Square on "hidden" and the copy.
    // "a" is the oldest object, so its Square comes first although it was added late.
    EXPECT_EQ(corners(true), (std::vector<int>{4, 3, 4, 4}));
    EXPECT_EQ(w.FindObjectOfType<Shape>(), onA);
    EXPECT_EQ(copy->GetComponent<Shape>()->corners(), 4);

    // Leaving: a destroyed component at once from finds, and for good after the frame.
    w.Destroy(onA);
    w.Destroy(b);
    EXPECT_EQ(corners(true), (std::vector<int>{4, 4}));
    rt.RunFrame(kFrame);
    EXPECT_EQ(corners(true), (std::vector<int>{4, 4}));
    EXPECT_EQ(a->GetComponent<Shape>(), nullptr);
}

TEST(RandomTest, RangesHaveTheirDocumentedEnds) {
    // A fixed seed makes every run draw the same numbers, so a failure can be repeated.
    Random r(42);
    bool sawMin = false, sawMaxMinusOne = false;
    // The integer range holds just four values, so with 10000 draws missing either end by chance
    // is practically impossible.
    for (int i = 0; i < 10000; ++i) {
        int v = r.Range(3, 7);
        ASSERT_GE(v, 3);
        ASSERT_LT(v, 7);  // exclusive max
        sawMin |= v == 3;
        sawMaxMinusOne |= v == 6;
        float f = r.Range(-1.0f, 1.0f);
        ASSERT_GE(f, -1.0f);
        ASSERT_LE(f, 1.0f);
    }
    EXPECT_TRUE(sawMin && sawMaxMinusOne);
    // With equal ends the half-open integer range is empty, and the call must still return that
    // value.
    EXPECT_EQ(r.Range(5, 5), 5);
    EXPECT_EQ(r.Range(2.0f, 2.0f), 2.0f);
    // Equal seeds must give equal sequences, draw by draw.
    Random a(7), b(7);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(a.Range(0, 1000), b.Range(0, 1000));
}

TEST(TransformTest, EulerYawReadsBackInZeroTo360AndHierarchyComposes) {
    GameObject* root;
    Runtime rt;
    root = rt.world().CreateObject("root");
    const float yaws[] = {0.0f, 45.0f, 90.0f, 180.0f, 270.0f, -45.0f, 405.0f};
    // Angles outside the circle come back wrapped: -45 reads as 315 and 405 as 45.
    const float expect[] = {0.0f, 45.0f, 90.0f, 180.0f, 270.0f, 315.0f, 45.0f};
    for (int i = 0; i < 7; ++i) {
        root->transform().SetEulerAngles({0, yaws[i], 0});
        EXPECT_NEAR(root->transform().eulerAngles().y, expect[i], 1e-3) << yaws[i];
    }
    root->transform().SetEulerAngles({0, 90, 0});
    EXPECT_NEAR(root->transform().forward().x, 1.0f, 1e-6);  // yaw 90 faces +x
    GameObject* kid = rt.world().CreateObject("kid", root);
    kid->transform().localPosition = {0, 0, 2};
    glm::vec3 p = kid->transform().position();
    // The kid sits 2 units along the root's forward axis, which yaw 90 has turned to +x, so its
    // local (0, 0, 2) becomes (2, 0, 0) in the world.
    EXPECT_NEAR(p.x, 2.0f, 1e-5);
    EXPECT_NEAR(p.z, 0.0f, 1e-5);
    // Detaching with `true` keeps the world position. Had the local one been kept, x would read 0
    // instead of 2.
    kid->transform().SetParent(nullptr, true);
    EXPECT_NEAR(kid->transform().position().x, 2.0f, 1e-5);
    // Turns about all three axes at once, so a set and a read that apply the axes in different
    // orders would not agree.
    const glm::vec3 mixed{30.0f, 200.0f, 10.0f};
    root->transform().SetEulerAngles(mixed);
    glm::vec3 back = root->transform().eulerAngles();
    EXPECT_NEAR(back.x, mixed.x, 1e-3);
    EXPECT_NEAR(back.y, mixed.y, 1e-3);
    EXPECT_NEAR(back.z, mixed.z, 1e-3);
}

}  // namespace
}  // namespace platform
