// net-match: plays one networked match unattended, bot against bot, between two game
// processes on this machine (127.0.0.1), and says how it went.
//
//   net-match [--game PATH] [--port N] [--seed N] [--casual] [--net-sim LINK] [--pace MS]
//             [--relay RELAY_BINARY] [--shots DIR]
//
// With --relay the two meet through that relay program, started on UDP port N+1 of
// 127.0.0.1; else by address on port N. With --shots both devices draw (a small window) and
// the key moments are saved there as PNGs.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bots/net_match.h"
#include "platform/physics/tuning.h"

int main(int argc, char** argv) {
    std::string game = "pawnflick";
    int port = 47500;
    unsigned long seed = 1;
    bool casual = false;
    std::string sim;
    int pace = -1;
    std::string relay, shots;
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
        else if (a == "--relay")
            relay = value();
        else if (a == "--shots")
            shots = value();
        else if (a == "--pace")
            pace = std::atoi(value().c_str());
        else if (a == "--casual")
            casual = true;
        else {
            std::fprintf(stderr,
                         "usage: net-match [--game PATH] [--port N] [--seed N] [--casual] "
                         "[--net-sim LINK] [--pace MS] [--relay RELAY_BINARY] [--shots DIR]\n");
            return 2;
        }
    }
    if (port <= 0 || port > 65534) {
        std::fprintf(stderr, "net-match: --port must be 1..65534\n");
        return 2;
    }
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("net-match-" + std::to_string(port));
    std::filesystem::create_directories(dir / "host");
    std::filesystem::create_directories(dir / "client");
    std::vector<std::string> extra;
    if (!sim.empty()) extra = {"--net-sim", sim};
    std::unique_ptr<net_match::Relay> relayProcess;
    if (!relay.empty()) {
        relayProcess = std::make_unique<net_match::Relay>(relay, port + 1);
        extra.insert(extra.end(), {"--relay", "127.0.0.1:" + std::to_string(port + 1)});
    }
    auto withShots = [&](const std::string& role) {
        std::vector<std::string> e = extra;
        if (!shots.empty())
            e.insert(e.end(),
                     {"--screenshot", shots + "/" + role + "-last.png", "--window", "800x450"});
        return e;
    };
    net_match::SetShots(shots);
    net_match::Device host(game, (dir / "host").string(), seed, withShots("host"));
    net_match::Device client(game, (dir / "client").string(), seed + 1, withShots("client"));
    // A slow link needs real time for its messages while the devices run faster than
    // real time (the lobby's countdowns are in game time): wall ms per twentieth of a second.
    if (pace < 0) pace = sim.empty() ? 0 : 5;
    net_match::SetPace(std::max(pace, sim.empty() ? 0 : 30));
    std::string why;
    const bool met = relay.empty()
                         ? net_match::Meet(host, client, static_cast<std::uint16_t>(port), &why)
                         : net_match::MeetThroughRelay(host, client, &why);
    if (!met) {
        std::fprintf(stderr, "net-match: %s\n", why.c_str());
        return 1;
    }
    net_match::SetPace(pace);
    const auto skill = casual ? battle_bot::Skill::Casual : battle_bot::Skill::Search;
    // Weighed for the match's board (the table's), not the battle's waxed one.
    const float board = platform::tuning::kBoardMaterial.friction;
    battle_bot::Bot bot1(skill, seed, board), bot2(skill, seed + 100, board);
    const net_match::Result r = net_match::Play(host, client, bot1, bot2);
    std::printf("finished %s, winner %d, %d flicks, %d comparisons, %zu disagreements\n",
                r.finished ? "yes" : "no", r.winner, r.flicks, r.comparisons,
                r.disagreements.size());
    std::printf("host: %s\nclient: %s\n", r.hostResult.c_str(), r.clientResult.c_str());
    std::printf("%.1f s simulated, %.1f s wall, %d flicks turned away, %d picked again\n",
                r.simulated, r.wall, r.refused, r.repicks);
    for (const std::string& d : r.disagreements) std::printf("disagree: %s\n", d.c_str());
    if (!r.stall.empty()) std::printf("stopped: %s\n", r.stall.c_str());
    if (r.finished)
        std::filesystem::remove_all(dir);
    else
        std::printf("logs kept in %s\n", dir.c_str());
    return r.finished && r.winner != 0 ? 0 : 1;
}
