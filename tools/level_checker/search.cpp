#include "level_checker/search.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include "core/pawn.h"
#include "platform/physics/tuning.h"
#include "platform/runtime/game_object.h"

namespace checker {

namespace {

// Half the board: its edges stand at +-kEdge in x and z.
constexpr float kEdge = platform::tuning::kBoardSize * 0.5f;
// Pawns this close to an edge count as easy to knock off.
constexpr float kNearEdge = 3.0f;

float EdgeDistance(const platform::GameObject& o) {
    const glm::vec3 p = o.transform().position();
    return kEdge - std::max(std::abs(p.x), std::abs(p.z));
}

// An outcome crosses the pipe from the fork as one line of text.
constexpr const char* kOutcomeFormat = "%d %d %d %d %f %f %lf";

}  // namespace

std::string Flick::Command() const {
    char buf[128];
    std::snprintf(buf, sizeof buf, "flick %s %.4f %.4f", pawn.c_str(), dx, dz);
    return buf;
}

bool InPlay(platform::GameObject* o) {
    auto* p = o->GetComponent<ZPawn>();
    return o->activeInHierarchy() && (!p || !p->destroyed);
}

std::vector<platform::GameObject*> Tagged(Session& s, const char* tag) {
    std::vector<platform::GameObject*> out;
    for (auto* o : s.runtime().world().FindGameObjectsWithTag(tag))
        if (InPlay(o)) out.push_back(o);
    return out;
}

float NearEdges(const std::vector<platform::GameObject*>& pawns) {
    float sum = 0.0f;
    for (auto* p : pawns) sum += std::max(0.0f, kNearEdge - EdgeDistance(*p));
    return sum;
}

float PlayerSafety(Session& s) {
    float least = 0.0f;
    bool any = false;
    for (auto* p : Tagged(s, "Player")) {
        const float d = EdgeDistance(*p);
        least = any ? std::min(least, d) : d;
        any = true;
    }
    return least;
}

std::vector<Flick> AimedFlicks(Session& s, const std::vector<float>& offsets,
                               const std::vector<float>& drags) {
    std::vector<Flick> out;
    for (auto* p : Tagged(s, "Player"))
        for (auto* b : Tagged(s, "Pawn")) {
            const glm::vec3 d = b->transform().position() - p->transform().position();
            const float base = std::atan2(d.x, d.z);
            for (float off : offsets)
                for (float drag : drags) {
                    const float a = base + glm::radians(off);
                    // The drag points away from where the pawn should go.
                    out.push_back({p->name, -std::sin(a) * drag, -std::cos(a) * drag});
                }
        }
    return out;
}

std::vector<Flick> FanFlicks(const std::string& pawn, int steps, const std::vector<float>& drags) {
    std::vector<Flick> out;
    for (int i = 0; i < steps; ++i) {
        const float a = glm::two_pi<float>() * static_cast<float>(i) / static_cast<float>(steps);
        for (float drag : drags) out.push_back({pawn, -std::sin(a) * drag, -std::cos(a) * drag});
    }
    return out;
}

std::vector<Outcome> Evaluate(Session& s, std::size_t count,
                              const std::function<Outcome(Session&, std::size_t)>& attempt) {
    std::vector<Outcome> results(count);
    const std::size_t workers = std::max(1u, std::thread::hardware_concurrency());
    std::fflush(stdout);  // a fork must not print what the parent buffered
    for (std::size_t start = 0; start < count; start += workers) {
        std::vector<std::pair<pid_t, int>> running;
        std::vector<std::size_t> index;
        for (std::size_t i = start; i < std::min(count, start + workers); ++i) {
            int fds[2];
            if (pipe(fds) != 0) continue;
            const pid_t pid = fork();
            if (pid == 0) {
                close(fds[0]);
                const Outcome o = attempt(s, i);
                char buf[160];
                const int n =
                    std::snprintf(buf, sizeof buf, kOutcomeFormat, o.cleared, o.over, o.blacksLeft,
                                  o.turns, o.nearEdges, o.playerSafety, o.time);
                if (write(fds[1], buf, n) < 0) _exit(1);
                _exit(0);
            }
            close(fds[1]);
            if (pid < 0) {
                close(fds[0]);
                continue;
            }
            running.emplace_back(pid, fds[0]);
            index.push_back(i);
        }
        for (std::size_t k = 0; k < running.size(); ++k) {
            char buf[160] = {};
            const ssize_t n = read(running[k].second, buf, sizeof buf - 1);
            close(running[k].second);
            waitpid(running[k].first, nullptr, 0);
            Outcome o;
            o.over = true;
            int cleared = 0, over = 1;
            if (n > 0 && std::sscanf(buf, kOutcomeFormat, &cleared, &over, &o.blacksLeft, &o.turns,
                                     &o.nearEdges, &o.playerSafety, &o.time) == 7) {
                o.cleared = cleared;
                o.over = over;
            }
            results[index[k]] = o;
        }
        // Tries that never started read as lost.
        for (std::size_t i = start; i < std::min(count, start + workers); ++i)
            if (std::find(index.begin(), index.end(), i) == index.end()) results[i].over = true;
    }
    return results;
}

int Best(const std::vector<double>& scores) {
    if (scores.empty()) return -1;
    return static_cast<int>(std::max_element(scores.begin(), scores.end()) - scores.begin());
}

GreedyResult PlayGreedy(Session& s, const Greedy& g, std::vector<std::string>& commands) {
    GreedyResult r;
    r.last = g.read(s);
    for (; r.flicks < g.maxFlicks;) {
        const std::vector<Flick> flicks = g.candidates(s);
        if (flicks.empty()) break;
        const Outcome before = r.last;
        const std::vector<Outcome> outs =
            Evaluate(s, flicks.size(),
                     [&](Session& fork, std::size_t i) { return g.look(fork, flicks[i]); });
        std::vector<double> scores;
        for (const Outcome& o : outs) scores.push_back(g.score(before, o));
        const Flick& chosen = flicks[Best(scores)];
        for (const std::string& c : g.play(chosen)) {
            s.Command(c);
            commands.push_back(c);
        }
        r.flicks += 1;
        r.last = g.read(s);
        std::printf("  %s flick %d: %s -> %d black left%s%s\n", g.label.c_str(), r.flicks,
                    chosen.Command().c_str(), r.last.blacksLeft, r.last.cleared ? ", cleared" : "",
                    r.last.over ? ", lost" : "");
        std::fflush(stdout);
        if (r.last.cleared || r.last.over) break;
    }
    r.cleared = r.last.cleared;
    return r;
}

}  // namespace checker
