// Classic: a greedy search over flicks. At each turn every player's pawn is
// tried against every black pawn, straight on and a little to either side, at
// two strengths; each try runs in a forked copy of the game, so it starts from
// exactly the state the turn is in. The flick that clears the level, else
// knocks the most pawns off without a fault, wins.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <thread>

#include "core/globals.h"
#include "core/pawn.h"
#include "level_checker/session.h"
#include "level_checker/solvers.h"
#include "modes/classic.h"
#include "platform/runtime/game_object.h"

namespace checker {
namespace {

struct Flick {
  std::string pawn;
  float dx = 0, dz = 0;
  std::string Command() const {
    char buf[128];
    std::snprintf(buf, sizeof buf, "flick %s %.4f %.4f", pawn.c_str(), dx, dz);
    return buf;
  }
};

struct Outcome {
  bool cleared = false;
  bool over = false;
  int blacksLeft = 0;
  int turns = 0;
  float nearEdges =
      0.0f; // how close the black pawns left stand to the board's edges
  double Score(int blacksBefore, int turnsBefore) const {
    if (cleared)
      return 1e6 + turns * 1000;
    if (over)
      return -1e6;
    double s = (blacksBefore - blacksLeft) * 100.0 + nearEdges * 5.0;
    if (turns < turnsBefore)
      s -= 250.0; // a fault costs an attempt
    return s;
  }
};

bool InPlay(platform::GameObject *o) {
  auto *p = o->GetComponent<ZPawn>();
  return o->activeInHierarchy() && (!p || !p->destroyed);
}

std::vector<platform::GameObject *> Tagged(Session &s, const char *tag) {
  std::vector<platform::GameObject *> out;
  for (auto *o : s.runtime().world().FindGameObjectsWithTag(tag))
    if (InPlay(o))
      out.push_back(o);
  return out;
}

Outcome Read(Session &s, int level) {
  Outcome o;
  o.cleared = s.StoredValue(ClearedKey("Classic", level)) >= 2;
  ZGameController *c = ZGameController::I;
  o.over = c ? c->gameOver : true;
  o.turns = c ? c->turns : 0;
  const auto blacks = Tagged(s, "Pawn");
  o.blacksLeft = static_cast<int>(blacks.size());
  // A pawn near an edge is easy to knock off next time: reward leaving them
  // there.
  for (auto *b : blacks) {
    glm::vec3 p = b->transform().position();
    float edge = 6.0f - std::max(std::abs(p.x), std::abs(p.z));
    o.nearEdges += std::max(0.0f, 3.0f - edge);
  }
  return o;
}

Outcome Apply(Session &s, int level, const Flick &f) {
  s.Command(f.Command());
  s.Command("wait-turn 60");
  return Read(s, level);
}

std::vector<Flick> Candidates(Session &s) {
  std::vector<Flick> out;
  const float offsets[] = {0.0f,  -2.0f, 2.0f,   -4.5f, 4.5f,
                           -8.0f, 8.0f,  -12.0f, 12.0f};
  const float drags[] = {2.6f, 1.7f, 1.1f};
  for (auto *p : Tagged(s, "Player"))
    for (auto *b : Tagged(s, "Pawn")) {
      glm::vec3 d = b->transform().position() - p->transform().position();
      float base = std::atan2(d.x, d.z);
      for (float off : offsets)
        for (float drag : drags) {
          float a = base + glm::radians(off);
          // The drag points away from where the pawn should go.
          out.push_back({p->name, -std::sin(a) * drag, -std::cos(a) * drag});
        }
    }
  return out;
}

// Tries every candidate in a forked copy of `s`, a few at a time.
std::vector<Outcome> Evaluate(Session &s, int level,
                              const std::vector<Flick> &flicks) {
  std::vector<Outcome> results(flicks.size());
  const int workers = std::max(1u, std::thread::hardware_concurrency());
  for (std::size_t start = 0; start < flicks.size(); start += workers) {
    std::vector<std::pair<pid_t, int>> running;
    std::vector<std::size_t> index;
    for (std::size_t i = start; i < std::min(flicks.size(), start + workers);
         ++i) {
      int fds[2];
      if (pipe(fds) != 0)
        continue;
      pid_t pid = fork();
      if (pid == 0) {
        close(fds[0]);
        Outcome o = Apply(s, level, flicks[i]);
        char buf[96];
        int n = std::snprintf(buf, sizeof buf, "%d %d %d %d %f", o.cleared,
                              o.over, o.blacksLeft, o.turns, o.nearEdges);
        if (write(fds[1], buf, n) < 0)
          _exit(1);
        _exit(0);
      }
      close(fds[1]);
      running.emplace_back(pid, fds[0]);
      index.push_back(i);
    }
    for (std::size_t k = 0; k < running.size(); ++k) {
      char buf[96] = {};
      ssize_t n = read(running[k].second, buf, sizeof buf - 1);
      close(running[k].second);
      waitpid(running[k].first, nullptr, 0);
      Outcome o;
      o.over = true;
      int c = 0, ov = 1;
      if (n > 0 && std::sscanf(buf, "%d %d %d %d %f", &c, &ov, &o.blacksLeft,
                               &o.turns, &o.nearEdges) == 5) {
        o.cleared = c;
        o.over = ov;
      }
      results[index[k]] = o;
    }
  }
  return results;
}

} // namespace

bool SolveClassic(int level) {
  Session s; // its store lives in memory: forked tries must not share a file
  Solution sol;
  sol.mode = "Classic";
  sol.level = level;
  sol.commands = {"load Classic " + std::to_string(level), "wait-turn"};
  std::string error;
  s.RunScript(sol.commands, error);
  for (int step = 0; step < 25; ++step) {
    Outcome now = Read(s, level);
    std::vector<Flick> flicks = Candidates(s);
    if (flicks.empty())
      break;
    std::vector<Outcome> outs = Evaluate(s, level, flicks);
    std::size_t best = 0;
    double bestScore = -1e9;
    for (std::size_t i = 0; i < outs.size(); ++i) {
      double sc = outs[i].Score(now.blacksLeft, now.turns);
      if (sc > bestScore) {
        bestScore = sc;
        best = i;
      }
    }
    Outcome after = Apply(s, level, flicks[best]);
    sol.commands.push_back(flicks[best].Command());
    sol.commands.push_back("wait-turn 60");
    std::printf("  Classic %d flick %d: %s -> %d black left, %d attempts%s\n",
                level, step + 1, flicks[best].Command().c_str(),
                after.blacksLeft, after.turns,
                after.cleared ? ", cleared" : "");
    std::fflush(stdout);
    if (after.cleared) {
      // Let the cleared banner run so the stored value is written before the
      // script ends.
      s.Command("run 1");
      sol.commands.push_back("run 1");
      int flicksUsed = step + 1;
      sol.comments = {"# Classic level " + std::to_string(level) +
                          ": cleared in " + std::to_string(flicksUsed) +
                          " flicks with " + std::to_string(after.turns) +
                          " of 3 attempts left",
                      "# found by level-checker --solve; replayed by "
                      "level-checker --verify"};
      return WriteSolution(sol);
    }
    if (after.over)
      break;
  }
  std::printf("  Classic %d: no solution found\n", level);
  return false;
}

const std::vector<SolverEntry> &Solvers() {
  static const std::vector<SolverEntry> solvers = {
      {"Classic", 12, SolveClassic},
      {"Quest", 12, SolveQuest}};
  return solvers;
}

bool Solve(const std::string &mode, const std::vector<int> &levels) {
  for (const SolverEntry &e : Solvers()) {
    if (mode != e.mode)
      continue;
    std::vector<int> todo = levels;
    if (todo.empty())
      for (int i = 1; i <= e.levels; ++i)
        todo.push_back(i);
    bool all = true;
    for (int level : todo)
      all = e.solve(level) && all;
    return all;
  }
  std::fprintf(stderr, "level-checker: no solver for mode '%s'\n",
               mode.c_str());
  return false;
}

} // namespace checker
