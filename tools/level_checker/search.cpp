#include "level_checker/search.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

// The larger of |x| and |z| decides, since the nearest edge is the one along that axis: a pawn at
// x 1, z -4 is kEdge - 4 away. The result is negative once the centre is past an edge.
float EdgeDistance(const platform::GameObject& o) {
    const glm::vec3 p = o.transform().position();
    return kEdge - std::max(std::abs(p.x), std::abs(p.z));
}

// An outcome crosses the pipe from the fork as one line of text.
constexpr const char* kOutcomeFormat = "%d %d %d %d %f %f %lf %lf";

}  // namespace

// Four decimals are all that a flick keeps. A caller that plays and stores this same text gets the
// same rounding in the try, the real move and the replay.
std::string Flick::Command() const {
    char buf[128];
    std::snprintf(buf, sizeof buf, "flick %s %.4f %.4f", pawn.c_str(), dx, dz);
    return buf;
}

// The pointers still belong to the world, so use them before further commands change the board.
std::vector<platform::GameObject*> Tagged(Session& s, const char* tag) {
    std::vector<platform::GameObject*> out;
    for (auto* o : s.runtime().world().FindGameObjectsWithTag(tag))
        if (ZPawn::InPlay(*o)) out.push_back(o);
    return out;
}

// Each pawn adds how far it is inside the 3-unit band: 1 unit from the edge adds 2, 3 units or
// more adds nothing.
float NearEdges(const std::vector<platform::GameObject*>& pawns) {
    float sum = 0.0f;
    for (auto* p : pawns) sum += std::max(0.0f, kNearEdge - EdgeDistance(*p));
    return sum;
}

// The player pawn nearest an edge sets the result, and with none in play it is 0. The flag is
// needed because starting the minimum from 0 would hide every positive distance.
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

// Yields one flick per player, black pawn, offset in degrees and drag, so 9 offsets and 3 drags
// make 27 for each pair. With no pair in play the list is empty, which ends PlayGreedy's loop.
std::vector<Flick> AimedFlicks(Session& s, const std::vector<float>& offsets,
                               const std::vector<float>& drags) {
    std::vector<Flick> out;
    for (auto* p : Tagged(s, "Player"))
        for (auto* b : Tagged(s, "Pawn")) {
            const glm::vec3 d = b->transform().position() - p->transform().position();
            // With x first, the angle is measured from +z towards +x, so sine gives x and cosine
            // gives z. A target straight along +x has angle pi/2, and a drag of 2.6 becomes dx
            // -2.6, dz about 0.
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

// Picks the drag from the speed wanted at contact, using v0^2 = v^2 + 2 * braking * distance. To
// arrive at 3 after 4 units: sqrt(9 + 38.4) is about 6.88, a drag of about 1.06. Speeds needing
// more than kMaxDrag are dropped, so far targets may get fewer flicks or none.
std::vector<Flick> ArrivingFlicks(Session& s, const std::vector<float>& arrivals) {
    // A sliding pawn slows by about 4.8 units/s each second (friction and damping, from the
    // table's tuning notes), and a drag of 1 unit starts it at 6.5 units/s.
    constexpr float kBraking = 4.8f, kSpeedPerDrag = 6.5f, kMaxDrag = 2.6f;
    constexpr float kTouching = 2.0f * platform::tuning::kPawnRadius;
    std::vector<Flick> out;
    for (auto* p : Tagged(s, "Player"))
        for (auto* b : Tagged(s, "Pawn")) {
            const glm::vec3 d = b->transform().position() - p->transform().position();
            // The pawns touch when their centres are two radii apart, so only the gap before that
            // is travelled. Clamping at 0 keeps overlapping pawns from lowering the start speed.
            const float reach = std::max(0.0f, std::hypot(d.x, d.z) - kTouching);
            const float a = std::atan2(d.x, d.z);
            for (float arrive : arrivals) {
                const float drag =
                    std::sqrt(arrive * arrive + 2.0f * kBraking * reach) / kSpeedPerDrag;
                if (drag <= kMaxDrag)
                    out.push_back({p->name, -std::sin(a) * drag, -std::cos(a) * drag});
            }
        }
    return out;
}

// Spreads directions evenly over a full turn, starting with a shot towards +z. The last step stops
// short of the full circle, so the first direction isn't repeated; 4 steps give quarter turns.
std::vector<Flick> FanFlicks(const std::string& pawn, int steps, const std::vector<float>& drags) {
    std::vector<Flick> out;
    for (int i = 0; i < steps; ++i) {
        const float a = glm::two_pi<float>() * static_cast<float>(i) / static_cast<float>(steps);
        for (float drag : drags) out.push_back({pawn, -std::sin(a) * drag, -std::cos(a) * drag});
    }
    return out;
}

std::size_t Workers() {
    std::size_t n = std::max(1u, std::thread::hardware_concurrency());
    if (const char* jobs = std::getenv("LEVEL_CHECKER_JOBS"); jobs && std::atoi(jobs) > 0)
        n = std::min(n, static_cast<std::size_t>(std::atoi(jobs)));
    return n;
}

std::vector<Outcome> Evaluate(Session& s, std::size_t count,
                              const std::function<Outcome(Session&, std::size_t)>& attempt) {
    std::vector<Outcome> results(count);
    const std::size_t workers = Workers();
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
                                  o.turns, o.nearEdges, o.playerSafety, o.time, o.value);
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
                                     &o.nearEdges, &o.playerSafety, &o.time, &o.value) == 8) {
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

// Of equal scores the first wins, so the order of the candidates breaks ties. The -1 for an empty
// list must not be used as an index; PlayGreedy stops before that.
int Best(const std::vector<double>& scores) {
    if (scores.empty()) return -1;
    return static_cast<int>(std::max_element(scores.begin(), scores.end()) - scores.begin());
}

namespace {

// Rescores the best `g.lookahead` candidates (none of which ends the level) by adding the
// best score of the flick after each: every one is played in a fork, which tries the next
// candidates in forks of its own.
void LookTwoAhead(Session& s, const Greedy& g, const std::vector<Flick>& flicks,
                  const std::vector<Outcome>& outs, std::vector<double>& scores) {
    for (const Outcome& o : outs)
        if (o.cleared) return;  // nothing to look further for
    // Sorting indexes leaves `scores`, `flicks` and `outs` lined up. Lost tries are then passed
    // over, so fewer than `lookahead` may remain.
    std::vector<std::size_t> order(flicks.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return scores[a] > scores[b]; });
    std::vector<std::size_t> top;
    for (std::size_t i : order)
        if (!outs[i].over && static_cast<int>(top.size()) < g.lookahead) top.push_back(i);
    // The inner Evaluate starts its own batch in each child, so up to workers times workers second
    // flicks can run at once. Only the best follow-up score returns, carried in `value`.
    const std::vector<Outcome> deeper = Evaluate(s, top.size(), [&](Session& fork, std::size_t k) {
        for (const std::string& c : g.play(flicks[top[k]])) fork.Command(c);
        Outcome mid = g.read(fork);
        if (mid.over || mid.cleared) {
            mid.value = mid.cleared ? g.score(mid, mid) : -1e6;
            return mid;
        }
        const std::vector<Flick> next = g.candidates(fork);
        const std::vector<Outcome> after = Evaluate(
            fork, next.size(), [&](Session& f2, std::size_t j) { return g.look(f2, next[j]); });
        // Having no second flick to try scores the same as losing.
        double best = -1e6;
        for (const Outcome& o : after) best = std::max(best, g.score(mid, o));
        mid.value = best;
        return mid;
    });
    // Only the rescored keep their place at the top: the others cannot beat them.
    for (std::size_t k = 0; k < top.size(); ++k) scores[top[k]] += deeper[k].value + 1e7;
}

}  // namespace

// `commands` should already hold what brought `s` to its present position, since the chosen moves
// are appended to it. Play stops on a clear, a loss, an empty candidate list or maxFlicks.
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
        if (g.lookahead > 0) LookTwoAhead(s, g, flicks, outs, scores);
        // Some flick is chosen even if every try lost; with all scores equal it is the first
        // candidate.
        const Flick& chosen = flicks[Best(scores)];
        // The winning fork is gone by now, so its flick is played again in `s`, and each command
        // is recorded in the order it ran.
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
