#include "bots/net_match.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

namespace net_match {

using platform::Json;

namespace {

constexpr double kStep = 0.05;
// A device that is behind catches up within this much game time (messages at 20 a second).
constexpr double kSettleSeconds = 2.0;
// ... and a slow link's messages within this much real time. The transport resends a lost
// datagram after about 0.3, 0.6 and 1.2 s, then every second, and holds every later message
// back meanwhile: one lost five or six times in a row comes 5-6 s late on a live link, more
// on a loaded machine. On a lossy link devices were seen to agree 0.1-1.8 s after a 5 s wait.
constexpr double kSettleWallSeconds = 12.0;
// Longest a turn may take to come round, game seconds: a settle, banners and a round's end.
constexpr double kTurnSeconds = 120.0;
// ... and in real time (resends on a lossy link back off).
constexpr double kTurnWallSeconds = 20.0;

const Json* At(const Json& j, std::initializer_list<const char*> path) {
    const Json* p = &j;
    for (const char* k : path) {
        p = p->Get(k);
        if (!p) return nullptr;
    }
    return p;
}

std::string Text(const Json& j, std::initializer_list<const char*> path) {
    const Json* p = At(j, path);
    return p ? p->Dump() : "null";
}

// What both devices must agree on between turns.
std::string Agreed(const Json& state) {
    std::string out = Text(state, {"scene"});
    for (const char* f : {"p1Turn", "p2Turn", "p1Level", "p2Level"})
        out += " " + std::string(f) + "=" + Text(state, {"controller", "synced", f});
    out += " round=" + Text(state, {"controller", "device", "round"});
    out +=
        " " + Text(state, {"controller", "t1Score"}) + " " + Text(state, {"controller", "t2Score"});
    for (const char* tag : {"Player", "Enemy"}) {
        std::set<std::string> names;
        for (const battle_bot::PawnAt& p : Side(state, tag)) names.insert(p.name);
        out += std::string(" ") + tag + ":";
        for (const std::string& n : names) out += n + ",";
    }
    return out;
}

// A device's state as a failure report shows it: its scene, the controller's fields and
// the connection's: a device that has left the match says so there.
std::string Described(Device& d) {
    const Json s = d.Command("state");
    return "{scene: " + Text(s, {"scene"}) + ", controller: " + Text(s, {"controller"}) +
           ", connection: " + Text(s, {"net", "connection"}) + "}";
}

bool MayFlickAnswer(const Json& answer) {
    const Json* r = answer.Get("reason");
    return r && r->string() == "turn";
}

int pace = 0;

// Turns in a row on which no pawn took a flick before giving up (the last pawn of a side
// tipping over the edge after the board came to rest ends the turn by itself).
constexpr int kStuckTurns = 50;
// Flicks in a row after which no pawn has left the board: two bots that cannot end a round
// (each last pawn out of the other's reach, say) would play on to the flick cap for many
// minutes; the match stops then, with where the pawns stand.
constexpr int kFruitlessFlicks = 120;

int SentCount(Device& d) {
    const Json after = d.Command("state");
    const Json* sent = At(after, {"controller", "device", "flicksSent"});
    return sent ? static_cast<int>(sent->number()) : -1;
}

// The bot's flick through the driver; a pawn whose middle another pawn hides from this
// device's camera is touched higher up, on its top, as a player would.
// `other` is stepped a frame between tries: a device left unstepped while this one tries
// pawn after pawn sends nothing, and after 3.5 s its peer (or the relay) takes it for gone.
bool Flick(Device& d, Device& other, const battle_bot::Flick& f) {
    const int before = SentCount(d);
    auto sent = [&] {
        other.Command("run 0.017");
        return SentCount(d) > before;
    };
    d.Command(f.Command());
    if (sent()) return true;
    const Json aim =
        d.Command("aim " + f.pawn + " " + std::to_string(f.dx) + " " + std::to_string(f.dz));
    const Json* from = aim.Get("from");
    const Json* to = aim.Get("to");
    if (!from || !to || from->array().size() != 2 || to->array().size() != 2) return false;
    const double fx = from->array()[0].number(), fy = from->array()[1].number();
    const double tx = to->array()[0].number(), ty = to->array()[1].number();
    for (double up : {8.0, 16.0, 24.0}) {
        d.Command("touch down " + std::to_string(fx) + " " + std::to_string(fy - up));
        for (int i = 1; i <= 6; ++i)
            d.Command("touch move " + std::to_string(fx + (tx - fx) * i / 6) + " " +
                      std::to_string(fy - up + (ty - fy) * i / 6));
        d.Command("touch up");
        if (sent()) return true;
    }
    return false;
}

}  // namespace

void SetPace(int wallMsPerStep) {
    pace = wallMsPerStep;
}

namespace {
std::string shots;
}

void SetShots(const std::string& dir) {
    shots = dir;
}

void Shot(Driven& device, const std::string& role, const std::string& moment) {
    if (shots.empty()) return;
    device.Command("run 0.1");  // what the moment shows has been drawn
    device.Command("screenshot " + shots + "/" + role + "-" + moment + ".png");
}

void Pace() {
    if (pace > 0) usleep(static_cast<useconds_t>(pace) * 1000);
}

// ---- Device ---------------------------------------------------------------------------------

Device::Device(const std::string& binary, const std::string& dataDir, std::uint64_t seed,
               const std::vector<std::string>& extra, double answerSeconds)
    : answerSeconds_(answerSeconds) {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0) return;
    if (pipe(fromChild) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return;
    }
    std::vector<std::string> args = {binary,    "--headless", "--drive",
                                     "--scene", "MainMenu",   "--data-dir",
                                     dataDir,   "--seed",     std::to_string(seed)};
    args.insert(args.end(), extra.begin(), extra.end());
    const std::string errFile = dataDir + "/stderr.txt";
    errFile_ = errFile;
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err >= 0) dup2(err, 2);
        for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) close(fd);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
    pid_ = pid;
}

Device::~Device() {
    if (pid_ > 0) {
        Command("quit");
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            usleep(20000);
        }
        if (pid_ > 0) Kill();
    }
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
}

int Device::LogLinesWith(const std::string& what) const {
    std::ifstream in(errFile_);
    int n = 0;
    for (std::string line; std::getline(in, line);)
        if (line.find(what) != std::string::npos) ++n;
    return n;
}

void Device::Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

Json Device::Command(const std::string& line) {
    if (pid_ <= 0) return Json();
    const std::string out = line + "\n";
    // The child may be gone: a write to its pipe then fails instead of killing us.
    signal(SIGPIPE, SIG_IGN);
    if (write(in_, out.data(), out.size()) != static_cast<ssize_t>(out.size())) return Json();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(answerSeconds_);
    for (;;) {
        const std::size_t nl = pending_.find('\n');
        if (nl != std::string::npos) {
            const std::string answer = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return Json::Parse(answer).value_or(Json());
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) return Json();
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char buf[65536];
        const ssize_t n = read(out_, buf, sizeof buf);
        if (n <= 0) return Json();
        pending_.append(buf, static_cast<std::size_t>(n));
    }
}

std::uint16_t TestPort(int offset) {
    // Below the ephemeral range (from 32768), where clients' own ports come from: 300 blocks
    // of 40. Two test processes that drew the same block from their ids (one pair in 300;
    // under a parallel run of the network tests, several times in a few thousand tests) met
    // each other's devices and relays, so each process holds its block by a lock file for as
    // long as it runs, and takes the next free one. The lock goes with the process; the games
    // and relays it starts do not inherit it.
    constexpr int kBlocks = 300, kBlockPorts = 40;
    static const int base = [] {
        const int first = static_cast<int>(getpid() % kBlocks);
        const std::filesystem::path dir = std::filesystem::temp_directory_path();
        for (int i = 0; i < kBlocks; ++i) {
            const int block = (first + i) % kBlocks;
            const std::string lock =
                (dir / ("pawnflick-test-ports-" + std::to_string(block) + ".lock")).string();
            const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (fd < 0) continue;
            if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 20000 + block * kBlockPorts;  // kept
            close(fd);
        }
        return 20000 + first * kBlockPorts;  // every block held: share one, as before
    }();
    return static_cast<std::uint16_t>(base + offset);
}

// ---- playing -----------------------------------------------------------------------------------

std::vector<battle_bot::PawnAt> Side(const Json& state, const std::string& tag) {
    std::vector<battle_bot::PawnAt> out;
    const Json* objects = state.Get("objects");
    if (!objects) return out;
    for (const Json& o : objects->array()) {
        const Json* t = o.Get("tag");
        const Json* active = o.Get("active");
        const Json* pos = o.Get("pos");
        const Json* name = o.Get("name");
        if (!t || t->string() != tag || !active || !active->boolean() || !pos || !name) continue;
        const auto& p = pos->array();
        if (p.size() != 3 || p[1].number() < 0.0) continue;  // below the table: a template
        out.push_back({name->string(),
                       {static_cast<float>(p[0].number()), static_cast<float>(p[2].number())}});
    }
    return out;
}

namespace {

// Presses a button as a player would; false (with `why`) when the driver refuses.
bool Press(Driven& d, const std::string& path, std::string* why) {
    const Json a = d.Command("press " + path);
    if (const Json* ok = a.Get("ok"); ok && ok->boolean()) return true;
    if (why) *why = "press " + path + ": " + a.Dump();
    return false;
}

// Whether the player sees the button, toggle or text at `path` now.
bool Shown(Driven& d, const std::string& path) {
    const Json s = d.Command("state");
    const Json* ui = s.Get("ui");
    if (!ui) return false;
    for (const Json& e : ui->array())
        if (const Json* p = e.Get("path"); p && p->string() == path) return true;
    return false;
}

// From wherever the menu is (its first arrival with the advert, the main screen, the page)
// to a connection panel of the networked-match page, by the buttons: the advert's close,
// the page, the panel (`panel` "bWiFi" or "bWiFiDirect").
bool OpenPanel(Driven& d, const std::string& panel, std::string* why) {
    const std::string close = "ADSManager/AdCards/AdInterstitial/Card/bAdClose";
    d.Command("run 0.1");  // the menu's first frames: the advert, if any, is up
    if (Shown(d, "ADSManager/AdCards/AdInterstitial/Card/tAdTag")) {
        d.Command("run 2.5");  // the advert shows its close button after 2 s
    }
    if (Shown(d, close)) {
        if (!Press(d, close, why)) return false;
        d.Command("run 0.5");
    }
    if (Shown(d, "Menu/Main/bMultiplayer")) {
        if (!Press(d, "Menu/Main/bMultiplayer", why)) return false;
        d.Command("run 0.5");  // the page's fade
    }
    // A device that was on the panel before (a match that ended, a window closed) is back on
    // it, with the panel's first button in view.
    const std::string first = panel == "bWiFi" ? std::string(kRelay) + "bCreateMatch"
                                               : std::string(kDirect) + "HostPage/bHostMatch";
    if (!Shown(d, std::string(kPage) + "Choice/" + panel) && Shown(d, first)) return true;
    if (!Press(d, std::string(kPage) + "Choice/" + panel, why)) return false;
    d.Command("run 0.5");  // the panel's slide
    return true;
}

// Steps both until `done`, as StepBoth does, with real time between the steps: the lobby's
// answers cross to the other process and back, and on a loaded machine that takes longer in
// real time than its windows' game-time countdowns take to run out.
template <class Done>
bool LobbyWait(Driven& a, Driven& b, double seconds, Done done) {
    for (double t = 0; t < seconds; t += 0.05) {
        a.Command("run 0.05");
        b.Command("run 0.05");
        if (done()) return true;
        Pace();
        usleep(10000);
    }
    return done();
}

bool ReadyShown(Driven& d) {
    const Json s = d.Command("state");
    const Json* shown = At(s, {"net", "lobby", "readyShown"});
    return shown && shown->boolean();
}

bool BothInTheMatch(Driven& host, Driven& client) {
    const Json a = host.Command("state"), b = client.Command("state");
    const Json* la = At(a, {"controller", "device", "loaded"});
    const Json* lb = At(b, {"controller", "device", "loaded"});
    return la && la->boolean() && lb && lb->boolean();
}

}  // namespace

namespace {

// The joining player's last press, the same on both routes: Ready, then both in the match.
bool ReadyAndStart(Driven& host, Driven& client, std::string* why) {
    Shot(host, "host", "waiting-name");
    Shot(client, "client", "joined");
    if (!Press(client, std::string(kJoinWindow) + "bReady", why)) return false;
    if (!LobbyWait(host, client, 10.0, [&] { return BothInTheMatch(host, client); })) {
        if (why) *why = "the match never started";
        return false;
    }
    Shot(host, "host", "match-start");
    Shot(client, "client", "match-start");
    return true;
}

}  // namespace

bool HostByAddress(Driven& host, std::uint16_t port, std::string* why) {
    // Set-up: the host plays by address on this test's port (the setting, as a player's own
    // choice of port would be).
    host.Command("set DirectPort " + std::to_string(port));
    if (!OpenPanel(host, "bWiFiDirect", why)) return false;
    Shot(host, "host", "lobby");
    if (!Press(host, std::string(kDirect) + "HostPage/bHostMatch", why)) return false;
    host.Command("run 0.1");
    const Json hs = host.Command("state");
    const Json* hostPort = At(hs, {"net", "lobby", "hostPort"});
    if (!hostPort || hostPort->number() != port) {
        if (why) *why = "the host is not hosting: " + hs.Dump();
        return false;
    }
    Shot(host, "host", "waiting");
    return true;
}

namespace {

bool PressConnect(Driven& client, std::string* why) {
    // The client's player: Join, the keypad's start address deleted, 127.0.0.1 typed,
    // Connect.
    if (!Press(client, std::string(kDirect) + "bJoin", why)) return false;
    client.Command("run 0.5");
    for (const char* k = kTypedKeys; *k; ++k)
        if (!Press(client, std::string(kDirect) + "KeyPadPage/Key" + *k, why)) return false;
    Shot(client, "client", "keypad");
    return Press(client, std::string(kDirect) + "KeyPadPage/bConnect", why);
}

}  // namespace

bool ConnectByAddress(Driven& client, std::uint16_t port, std::string* why) {
    client.Command("set DirectPort " + std::to_string(port));
    if (!OpenPanel(client, "bWiFiDirect", why)) return false;
    return PressConnect(client, why);
}

bool JoinByAddress(Driven& host, Driven& client, std::uint16_t port, std::string* why) {
    auto fail = [&](const std::string& w) {
        if (why) *why = w;
        return false;
    };
    client.Command("set DirectPort " + std::to_string(port));
    if (!OpenPanel(client, "bWiFiDirect", why) || !HostByAddress(host, port, why)) return false;
    if (!PressConnect(client, why)) return false;
    if (!LobbyWait(host, client, 15.0, [&] { return ReadyShown(client); }))
        return fail("the client never got the lobby");
    return true;
}

bool Meet(Driven& host, Driven& client, std::uint16_t port, std::string* why) {
    return JoinByAddress(host, client, port, why) && ReadyAndStart(host, client, why);
}

bool CreateMatch(Driven& host, std::string* why) {
    if (!OpenPanel(host, "bWiFi", why)) return false;
    Shot(host, "host", "lobby");
    if (!Press(host, std::string(kRelay) + "bCreateMatch", why)) return false;
    Shot(host, "host", "waiting");
    return true;
}

bool MeetThroughRelay(Driven& host, Driven& client, std::string* why) {
    auto fail = [&](const std::string& w) {
        if (why) *why = w;
        return false;
    };
    if (!OpenPanel(client, "bWiFi", why)) return false;
    Shot(client, "client", "lobby");
    if (!CreateMatch(host, why)) return false;
    auto invited = [&] { return Shown(client, std::string(kRelay) + "Invite/bInvitation"); };
    if (!LobbyWait(host, client, 15.0, invited)) return fail("the client was never invited");
    Shot(client, "client", "invitation");
    if (!Press(client, std::string(kRelay) + "Invite/bInvitation", why)) return false;
    client.Command("run 0.1");
    if (!Press(client, std::string(kRelay) + "Invite/PanelInvite/bAccept", why)) return false;
    if (!LobbyWait(host, client, 15.0, [&] { return ReadyShown(client); }))
        return fail("the client never got the lobby");
    return ReadyAndStart(host, client, why);
}

Relay::Relay(const std::string& binary, std::uint16_t port, const std::vector<std::string>& extra) {
    std::vector<std::string> args = {
        binary, "--port", std::to_string(port), "--bind", "127.0.0.1", "--log-level", "warning"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    pid_ = pid;
    usleep(200000);  // up and listening
}

Relay::~Relay() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

void Relay::Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

Result Play(Device& host, Device& client, battle_bot::Bot& bot1, battle_bot::Bot& bot2,
            int maxFlicks, int untilRound) {
    Result r;
    const auto start = std::chrono::steady_clock::now();
    auto hostTime = [&] {
        const Json state = host.Command("state");
        const Json* t = state.Get("time");
        return t ? t->number() : 0.0;
    };
    const double simStart = hostTime();
    double idle = 0;
    auto idleSince = std::chrono::steady_clock::now();
    int stuck = 0;
    std::size_t standing = 0;  // pawns on the board at the last turn
    int fruitless = 0;         // flicks since a pawn last left the board (or a round began)
    std::string lastFlick;
    // Once the match is decided the host waits a few seconds of game time for the client to
    // have the result and leave: run in real time then, or a slow link's result would arrive
    // after the host gave up on it.
    bool decided = false;
    auto finishedOn = [&decided](Device& d, std::string& result) {
        const Json s = d.Command("state");
        if (const Json* w = At(s, {"net", "lobby", "winnerFlag"}); w && w->boolean())
            decided = true;
        const Json* scene = s.Get("scene");
        if (!scene || scene->string() != "FireworkMultiplayer") return false;
        // The screen writes its texts before its first frame.
        result = Text(d.Command("run 0.1"), {"none"});
        result = Text(d.Command("state"), {"net", "result"});
        return true;
    };
    for (;;) {
        if (!host.alive() || !client.alive()) {
            r.stall = "a device is gone";
            break;
        }
        if (finishedOn(host, r.hostResult) && finishedOn(client, r.clientResult)) {
            r.finished = true;
            Shot(host, "host", "result");
            Shot(client, "client", "result");
            break;
        }
        Device* turn = nullptr;
        battle_bot::Bot* bot = nullptr;
        const char* mine = nullptr;
        const char* theirs = nullptr;
        if (MayFlickAnswer(host.Command("wait-turn " + std::to_string(kStep)))) {
            turn = &host, bot = &bot1, mine = "Player", theirs = "Enemy";
        } else if (MayFlickAnswer(client.Command("wait-turn " + std::to_string(kStep)))) {
            turn = &client, bot = &bot2, mine = "Enemy", theirs = "Player";
        }
        if (!turn) {
            idle += kStep;
            // Past a plain settle and its banners the other device waits on the link.
            if (idle > kSettleSeconds) Pace();
            if (decided && pace > 0) usleep(static_cast<useconds_t>(kStep * 1e6));
            if (idle == kStep) idleSince = std::chrono::steady_clock::now();
            // A stall is a long wait in both clocks: messages still on a slow link take real
            // time however fast the devices run.
            if (idle > kTurnSeconds &&
                std::chrono::duration<double>(std::chrono::steady_clock::now() - idleSince)
                        .count() > kTurnWallSeconds) {
                r.stall = "no turn for " + std::to_string(kTurnSeconds) +
                          " s; host: " + Described(host) + "; client: " + Described(client);
                break;
            }
            continue;
        }
        idle = 0;
        // Between turns both devices agree (the other one may be a few messages behind).
        Device& other = turn == &host ? client : host;
        // Either may be behind: on a slow link the turn can open on a device whose board has
        // not yet had the next round's pawns.
        std::string want, seen;
        const auto catchUp = std::chrono::steady_clock::now();
        for (double t = 0;; t += kStep) {
            want = Agreed(turn->Command("state"));
            seen = Agreed(other.Command("state"));
            if (seen == want) break;
            // Game time for a device that is merely a few frames behind, and real time for
            // messages still on a slow link.
            const double waited =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - catchUp).count();
            if (t > kSettleSeconds && (pace == 0 || waited > kSettleWallSeconds)) break;
            // Both keep running: a device that is not stepped answers nobody on the link,
            // and its peer would take it for gone. The one whose turn it is only waits.
            other.Command("run " + std::to_string(kStep));
            turn->Command("run " + std::to_string(kStep));
            Pace();
        }
        r.comparisons += 1;
        if (seen != want)
            r.disagreements.push_back(want + "  vs  " + seen + "; host: " + Described(host) +
                                      "; client: " + Described(client));
        if (r.flicks >= maxFlicks) {
            r.stall = "flick cap";
            break;
        }
        if (untilRound > 0) {
            const Json state = host.Command("state");  // kept: `round` points into it
            const Json* round = At(state, {"controller", "device", "round"});
            if (round && round->number() >= untilRound) {
                r.stall = "round reached";
                break;
            }
        }
        const Json state = turn->Command("state");
        const std::vector<battle_bot::PawnAt> own = Side(state, mine), others = Side(state, theirs);
        if (own.size() + others.size() != standing) fruitless = 0;
        standing = own.size() + others.size();
        if (fruitless >= kFruitlessFlicks) {
            r.stall = "no pawn left the board in " + std::to_string(fruitless) +
                      " flicks (the last: " + lastFlick + ");";
            // Where each device has them: a device whose copy of a pawn stopped following the
            // host's aims at nothing.
            for (Device* d : {&host, &client}) {
                r.stall += d == &host ? " host:" : " client:";
                const Json view = d->Command("state");
                for (const char* tag : {"Player", "Enemy"})
                    for (const battle_bot::PawnAt& p : Side(view, tag))
                        r.stall += " " + p.name + " at " + std::to_string(p.at.x) + "," +
                                   std::to_string(p.at.y) + ";";
            }
            break;
        }
        std::set<std::string> unreachable;
        bool flicked = false;
        std::string chosen;
        while (auto f = bot->Choose(own, others, unreachable)) {
            chosen = f->Command();
            if ((flicked = Flick(*turn, other, *f))) break;
            unreachable.insert(f->pawn);
        }
        if (flicked) {
            r.flicks += 1;
            fruitless += 1;
            lastFlick = chosen;
            if (r.flicks == 40) {
                Shot(host, "host", "match-middle");
                Shot(client, "client", "match-middle");
            }
            stuck = 0;
        } else if (++stuck > kStuckTurns) {
            r.stall = "no pawn could be flicked on a turn; " +
                      Text(turn->Command("state"), {"controller"});
            for (const battle_bot::PawnAt& p : Side(state, mine))
                r.stall += "; " + p.name + " at " + std::to_string(p.at.x) + "," +
                           std::to_string(p.at.y) + ": " +
                           turn->Command("flick " + p.name + " 0 -1").Dump();
            // Every pawn this device has, on the board or not, as it has it.
            if (const Json* objects = state.Get("objects"))
                for (const Json& o : objects->array())
                    if (Text(o, {"name"}).rfind("\"Pawn", 0) == 0) r.stall += "; " + o.Dump();
            break;
        } else {
            StepBoth(host, client, 0.1, [] { return false; });
        }
    }
    r.simulated = hostTime() - simStart;
    r.repicks = host.LogLinesWith("may pick again");
    r.refused = host.LogLinesWith("CmdPushPawn from") - r.repicks;
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (r.finished) {
        const bool p1 = r.hostResult.find("Player 1 wins") != std::string::npos;
        const bool p2 = r.hostResult.find("Player 2 wins") != std::string::npos;
        r.winner = r.hostResult == r.clientResult ? (p1 ? 1 : p2 ? 2 : 0) : 0;
    }
    return r;
}

}  // namespace net_match
