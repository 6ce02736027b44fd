// battle-bot: plays whole battles against the computer with a bot for the player and says
// how often the computer wins a round, the measure of how hard each difficulty is.
//
//   battle-bot [--rounds N] [--jobs J] [--type 1|2] [--difficulty 1|2] [--bot search|casual]
//              [--levels P E] [--assets DIR] [--battles N] [--seed N] [--quiet]
//
// For each bot, battle type and difficulty asked for (all of them by default) it plays
// battles with seeds 1, 2, 3, ... until at least N rounds (default 50) are in, J battles at a
// time (each in a forked copy), and prints one line per battle and a summary per bot, type and
// difficulty. --levels P E instead plays N single rounds from the player's level P against
// the computer's level E (a saved battle continued at those levels), to compare layouts.
// --assets DIR plays with the files DIR/NAME.xml in place of the resources NAME, as the
// game's flag does: layouts under trial. --battles N plays at least N battles (instead of
// N rounds); the summary gives battles and rounds won with 95 % intervals. --seed N plays the one
// battle of seed N (a battle that stopped, watched again).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "battle/battle.h"
#include "bots/battle_bot.h"
#include "platform/log.h"

namespace {

using battle_bot::Skill;

struct Options {
    int rounds = 50;
    int jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<Skill> bots{Skill::Search, Skill::Casual};
    std::vector<int> types{1, 2};
    std::vector<int> difficulties{1, 2};
    int playerLevel = 0, enemyLevel = 0;  // --levels
    int seed = 0;                         // --seed: that one battle only
    int battles = 0;                      // --battles: at least this many, not --rounds
    bool quiet = false;                   // summaries only
    std::string assets;                   // --assets DIR, as the game's flag
};

// Wilson's 95 % interval for `k` of `n`.
void Wilson(int k, int n, double& lo, double& hi) {
    if (n <= 0) {
        lo = 0, hi = 1;
        return;
    }
    const double z = 1.96, p = static_cast<double>(k) / n, d = 1 + z * z / n;
    const double centre = (p + z * z / (2.0 * n)) / d;
    const double half = z * std::sqrt(p * (1 - p) / n + z * z / (4.0 * n * n)) / d;
    lo = std::max(0.0, centre - half), hi = std::min(1.0, centre + half);
}

// One round from the given levels: who won it (1 the bot, -1 the computer, 0 a draw).
int PlayOneRound(app::HeadlessGame& game, battle_bot::Bot& bot, int type, int difficulty,
                 int playerLevel, int enemyLevel) {
    const std::string t = std::to_string(type);
    game.Command("set Battle" + t + "PlayerLevel " + std::to_string(playerLevel));
    game.Command("set Battle" + t + "EnemyLevel " + std::to_string(enemyLevel));
    game.Command("set Battle" + t + "Round 2");
    game.Command("set Battle" + t + "Type " + std::to_string(difficulty));
    game.Command("load Battle " + t);
    for (int flicks = 0; flicks < 500; ++flicks) {
        std::string answer = game.Command("wait-turn 600");
        if (game.scene() != "Battle") return 1;
        if (ZBattleController::playerLevel > playerLevel) return -1;
        if (ZBattleController::enemyLevel > enemyLevel) return 1;
        if (ZBattleController::round > 2) return 0;
        if (answer.find("\"reason\":\"turn\"") == std::string::npos) return -2;
        if (!bot.Play(game)) return -2;
    }
    return -2;
}

// Runs `count` jobs, J at a time, each in a forked child that prints one line into a pipe.
template <class Job>
std::vector<std::string> InChildren(int count, int jobs, Job job) {
    std::vector<std::string> lines(count);
    for (int start = 0; start < count; start += jobs) {
        std::vector<std::pair<pid_t, int>> running;
        for (int i = start; i < std::min(count, start + jobs); ++i) {
            int fds[2];
            if (pipe(fds) != 0) continue;
            const pid_t pid = fork();
            if (pid == 0) {
                close(fds[0]);
                const std::string line = job(i);
                if (write(fds[1], line.data(), line.size()) < 0) _exit(1);
                _exit(0);
            }
            close(fds[1]);
            running.emplace_back(pid, fds[0]);
        }
        for (std::size_t k = 0; k < running.size(); ++k) {
            std::string line;
            char buf[512];
            for (ssize_t n; (n = read(running[k].second, buf, sizeof buf)) > 0;)
                line.append(buf, n);
            close(running[k].second);
            waitpid(running[k].first, nullptr, 0);
            lines[start + k] = line;
        }
    }
    return lines;
}

int Levels(const Options& o) {
    for (Skill skill : o.bots)
        for (int type : o.types)
            for (int difficulty : o.difficulties) {
                auto lines = InChildren(o.rounds, o.jobs, [&](int i) {
                    const auto seed = static_cast<std::uint64_t>(i + 1);
                    app::HeadlessGame game(scenes::DescribeGame(), o.assets, "", seed);
                    battle_bot::Bot bot(skill, seed);
                    return std::to_string(
                        PlayOneRound(game, bot, type, difficulty, o.playerLevel, o.enemyLevel));
                });
                int won = 0, lost = 0, drawn = 0, stuck = 0;
                for (int i = 0; i < o.rounds; ++i) {
                    const int v = std::atoi(lines[i].c_str());
                    won += v == 1, lost += v == -1, drawn += v == 0, stuck += v == -2;
                    if (v == -2 && !o.quiet) std::printf("  seed %d: unfinished\n", i + 1);
                }
                std::printf(
                    "%s bot, type %d difficulty %d, player level %d vs computer level %d: %d "
                    "rounds, computer won %d (%.0f%%), bot %d, draws %d, unfinished %d\n",
                    battle_bot::SkillName(skill), type, difficulty, o.playerLevel, o.enemyLevel,
                    o.rounds, lost, 100.0 * lost / o.rounds, won, drawn, stuck);
                std::fflush(stdout);
            }
    return 0;
}

int Battles(const Options& o) {
    int unfinished = 0;
    for (Skill skill : o.bots)
        for (int type : o.types)
            for (int difficulty : o.difficulties) {
                int rounds = 0, computer = 0, bot = 0, draws = 0, battles = 0, botBattles = 0;
                int stopped = 0;
                double sim = 0, wall = 0;
                const int jobs = o.seed > 0 ? 1 : o.jobs;
                for (int seed = o.seed > 0 ? o.seed : 1; o.seed > 0      ? battles == 0
                                                         : o.battles > 0 ? battles < o.battles
                                                                         : rounds < o.rounds;
                     seed += jobs) {
                    auto lines = InChildren(jobs, jobs, [&](int i) {
                        const auto s = static_cast<std::uint64_t>(seed + i);
                        app::HeadlessGame game(scenes::DescribeGame(), o.assets, "", s);
                        battle_bot::Bot player(skill, s);
                        battle_bot::Result r =
                            battle_bot::PlayBattle(game, type, difficulty, player);
                        char buf[256];
                        std::snprintf(buf, sizeof buf, "%d %d %d %d %d %d %.1f %.2f|", r.finished,
                                      r.playerWon, r.playerRounds, r.computerRounds, r.draws,
                                      r.flicks, r.simulated, r.wall);
                        return std::string(buf) + r.stall.substr(0, 200);
                    });
                    for (int i = 0; i < jobs; ++i) {
                        int fin = 0, won = 0, pr = 0, cr = 0, dr = 0, fl = 0;
                        double s = 0, w = 0;
                        if (std::sscanf(lines[i].c_str(), "%d %d %d %d %d %d %lf %lf", &fin, &won,
                                        &pr, &cr, &dr, &fl, &s, &w) != 8)
                            continue;
                        if (!o.quiet)
                            std::printf(
                                "  %s bot, type %d difficulty %d seed %d: %s, rounds bot %d "
                                "computer %d draws %d, %d flicks, %.0f s simulated, %.1f s "
                                "wall\n",
                                battle_bot::SkillName(skill), type, difficulty, seed + i,
                                !fin  ? "unfinished"
                                : won ? "bot won"
                                      : "computer won",
                                pr, cr, dr, fl, s, w);
                        if (!fin)
                            std::printf("    stopped: %s\n",
                                        lines[i].substr(lines[i].find('|') + 1).c_str());
                        unfinished += !fin;
                        stopped += !fin;
                        rounds += pr + cr + dr, computer += cr, bot += pr, draws += dr;
                        battles += 1, botBattles += won, sim += s, wall += w;
                    }
                    std::fflush(stdout);
                }
                const int computerBattles = battles - botBattles - stopped;
                double rlo = 0, rhi = 0, blo = 0, bhi = 0;
                Wilson(computer, rounds, rlo, rhi);
                Wilson(computerBattles, battles, blo, bhi);
                std::printf(
                    "%s bot, type %d difficulty %d: %d battles (bot won %d, unfinished %d), "
                    "computer won %d (%.1f%%, 95%% %.1f-%.1f); %d rounds: computer won %d "
                    "(%.1f%%, 95%% %.1f-%.1f), bot %d, draws %d; %.0f s simulated and %.1f s "
                    "wall per battle\n",
                    battle_bot::SkillName(skill), type, difficulty, battles, botBattles, stopped,
                    computerBattles, 100.0 * computerBattles / battles, 100 * blo, 100 * bhi,
                    rounds, computer, 100.0 * computer / rounds, 100 * rlo, 100 * rhi, bot, draws,
                    sim / battles, wall / battles);
                std::fflush(stdout);
            }
    return unfinished ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    platform::log::SetEcho(false);
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&] { return i + 1 < argc ? std::atoi(argv[++i]) : 0; };
        if (a == "--rounds") {
            o.rounds = std::max(1, next());
        } else if (a == "--jobs") {
            o.jobs = std::max(1, next());
        } else if (a == "--type") {
            o.types = {next()};
        } else if (a == "--difficulty") {
            o.difficulties = {next()};
        } else if (a == "--bot" && i + 1 < argc && std::string(argv[i + 1]) == "search") {
            o.bots = {Skill::Search}, ++i;
        } else if (a == "--bot" && i + 1 < argc && std::string(argv[i + 1]) == "casual") {
            o.bots = {Skill::Casual}, ++i;
        } else if (a == "--levels") {
            o.playerLevel = next();
            o.enemyLevel = next();
        } else if (a == "--assets" && i + 1 < argc) {
            o.assets = argv[++i];
        } else if (a == "--battles") {
            o.battles = std::max(1, next());
        } else if (a == "--seed") {
            o.seed = std::max(1, next());
        } else if (a == "--quiet") {
            o.quiet = true;
        } else {
            std::fprintf(stderr,
                         "usage: battle-bot [--rounds N] [--jobs J] [--type 1|2] "
                         "[--difficulty 1|2] [--bot search|casual] [--levels P E] [--assets DIR] "
                         "[--battles N] [--seed N] [--quiet]\n");
            return 2;
        }
    }
    return o.playerLevel > 0 ? Levels(o) : Battles(o);
}
