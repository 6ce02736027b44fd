// net-match: plays one networked match unattended, bot against bot, between two game
// processes on this machine (127.0.0.1), and says how it went.
//
//   net-match [--game PATH] [--port N] [--seed N] [--casual] [--net-sim SPEC] [--pace MS]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bots/net_match.h"

int main(int argc, char** argv) {
    std::string game = "pawnflick";
    int port = 47500;
    unsigned long seed = 1;
    bool casual = false;
    std::string sim;
    int pace = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "net-match: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--game")
            game = value();
        else if (a == "--port")
            port = std::atoi(value().c_str());
        else if (a == "--seed")
            seed = std::strtoul(value().c_str(), nullptr, 10);
        else if (a == "--net-sim")
            sim = value();
        else if (a == "--pace")
            pace = std::atoi(value().c_str());
        else if (a == "--casual")
            casual = true;
        else {
            std::fprintf(stderr,
                         "usage: net-match [--game PATH] [--port N] [--seed N] [--casual] "
                         "[--net-sim SPEC] [--pace MS]\n");
            return 2;
        }
    }
    if (port <= 0 || port > 65535) {
        std::fprintf(stderr, "net-match: --port must be 1..65535\n");
        return 2;
    }
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("net-match-" + std::to_string(port));
    std::filesystem::create_directories(dir / "host");
    std::filesystem::create_directories(dir / "client");
    std::vector<std::string> extra;
    if (!sim.empty()) extra = {"--net-sim", sim};
    net_match::Device host(game, (dir / "host").string(), seed, extra);
    net_match::Device client(game, (dir / "client").string(), seed + 1, extra);
    // A slow link needs real time for its messages while the devices run faster than
    // real time (the lobby's countdowns are in game time): wall ms per twentieth of a second.
    if (pace < 0) pace = sim.empty() ? 0 : 10;
    net_match::SetPace(std::max(pace, sim.empty() ? 0 : 30));
    std::string why;
    if (!net_match::Meet(host, client, static_cast<std::uint16_t>(port), &why)) {
        std::fprintf(stderr, "net-match: %s\n", why.c_str());
        return 1;
    }
    net_match::SetPace(pace);
    const auto skill = casual ? battle_bot::Skill::Casual : battle_bot::Skill::Search;
    battle_bot::Bot bot1(skill, seed), bot2(skill, seed + 100);
    const net_match::Result r = net_match::Play(host, client, bot1, bot2);
    std::printf("finished %s, winner %d, %d flicks, %d comparisons, %zu disagreements\n",
                r.finished ? "yes" : "no", r.winner, r.flicks, r.comparisons,
                r.disagreements.size());
    std::printf("host: %s\nclient: %s\n", r.hostResult.c_str(), r.clientResult.c_str());
    std::printf("%.1f s simulated, %.1f s wall, %d flicks turned away\n", r.simulated, r.wall,
                r.refused);
    for (const std::string& d : r.disagreements) std::printf("disagree: %s\n", d.c_str());
    if (!r.stall.empty()) std::printf("stopped: %s\n", r.stall.c_str());
    if (r.finished)
        std::filesystem::remove_all(dir);
    else
        std::printf("logs kept in %s\n", dir.c_str());
    return r.finished && r.winner != 0 ? 0 : 1;
}
