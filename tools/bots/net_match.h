#pragma once
// Whole networked matches played unattended: two game processes (headless, each with its
// driver on a pipe) meet by address on 127.0.0.1 or through a relay there, by the lobby's buttons
// (host, connect, names, ready) and play to the result screen, a bot flicking for whichever device
// has the turn.
//
// Both devices are stepped in turn, a twentieth of a second of game time each, so that each
// one's messages reach the other while it runs. Between turns the two are compared: turn
// flags, levels, round, the score labels and the pawns on the board must agree (the device
// that is behind is given up to kSettleSeconds to catch up).
//
// Traffic goes only to 127.0.0.1.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/headless_game.h"
#include "bots/battle_bot.h"
#include "platform/json.h"

namespace net_match {

/// Anything that answers driver commands: a game process (Device) or a game in this process.
/// The lobby's presses work on either.
class Driven {
  public:
    virtual ~Driven() = default;
    /// Sends one command and reads its answer; a null Json when there was none.
    virtual platform::Json Command(const std::string& line) = 0;
};

/// A game in this process (a test's host, whose world the test reaches into), driven as a
/// game process is.
class InProcess final : public Driven {
  public:
    explicit InProcess(app::HeadlessGame& game) : game_(game) {}
    platform::Json Command(const std::string& line) override {
        return platform::Json::Parse(game_.Command(line)).value_or(platform::Json());
    }

  private:
    app::HeadlessGame& game_;
};

/// One game process under its driver.
class Device final : public Driven {
  public:
    /// Starts `binary --headless --drive --scene MainMenu --data-dir dataDir --seed seed`
    /// plus `extra` arguments. The driver's answers are read with a timeout of `answerSeconds`.
    Device(const std::string& binary, const std::string& dataDir, std::uint64_t seed,
           const std::vector<std::string>& extra = {}, double answerSeconds = 60.0);
    ~Device() override;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    /// Sends one command and reads its answer; a null Json when the process is gone or did not
    /// answer in time.
    platform::Json Command(const std::string& line) override;
    bool alive() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    /// kill -9, as a crash would.
    void Kill();
    /// Lines of what the process has written to its error stream (its log) that contain
    /// `what`.
    int LogLinesWith(const std::string& what) const;

  private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string errFile_;
    std::string pending_;
    double answerSeconds_;
};

struct Result {
    bool finished = false;  ///< both devices reached the result screen
    int winner = 0;         ///< 1 or 2, from the result screens (0 when they disagree)
    std::string hostResult, clientResult;  ///< each screen's winner and scores
    int flicks = 0;
    int comparisons = 0;  ///< turns at which both devices were compared
    std::vector<std::string> disagreements;
    /// Flicks the host turned away (an honest bot's never are), besides the `repicks`.
    int refused = 0;
    /// Flicks the host turned away because the sender's view was behind (its pawn had just
    /// left the board on the host), answered with another pick.
    int repicks = 0;
    double simulated = 0.0;  ///< seconds of game time on the host
    double wall = 0.0;
    std::string stall;  ///< why it stopped early
};

/// A loopback port for tests: `offset` (0–39) in a block of ports that this process holds
/// while it runs, so that tests running at once elsewhere on the machine (this checkout's or
/// another's) never meet each other's devices.
std::uint16_t TestPort(int offset);

/// The pawns of a side standing on the board, as a device's `state` lists them.
std::vector<battle_bot::PawnAt> Side(const platform::Json& state, const std::string& tag);

/// Where the lobby's controls are: the networked-match page, its two panels (by address and
/// through the relay) and the joining player's window.
inline constexpr const char* kPage = "Menu/mMultiplayer/Viewport/rootMenu/";
inline constexpr const char* kDirect =
    "Menu/mMultiplayer/Viewport/rootMenu/menuWifiDirect/rootWiFiDirect/";
inline constexpr const char* kRelay = "Menu/mMultiplayer/Viewport/rootMenu/menuWifi/";
inline constexpr const char* kJoinWindow = "Menu/mMultiplayer/LobbyWindows/joinPanel/joinWindow/";
/// The keys the joining player presses on the keypad (kDirect + "KeyPadPage/Key" + key): the
/// start address deleted, then 127.0.0.1.
inline constexpr const char* kTypedKeys = "<<<<<<<<<<<<127.0.0.1";

/// Brings `host` and `client` together by address into "Multiplayer" the way two players
/// do, by pressing the buttons they see: each opens the networked-match page's WiFi Direct
/// panel, the host presses "Host a match", the client "Join", types 127.0.0.1 on the keypad,
/// Connect, and Ready once the window shows it. Both are set to play by address on `port`
/// first (the "DirectPort" setting). False (with `why`) when they did not get there.
bool Meet(Driven& host, Driven& client, std::uint16_t port, std::string* why);
/// The host's part of Meet: set to play by address on `port`, "Host a match" pressed on the
/// WiFi Direct panel; its waiting window is up.
bool HostByAddress(Driven& host, std::uint16_t port, std::string* why);
/// Meet's presses up to the joining window with its Ready button (not pressed).
bool JoinByAddress(Driven& host, Driven& client, std::uint16_t port, std::string* why);
/// JoinByAddress's presses on the joining device only, up to Connect (nothing waited for).
bool ConnectByAddress(Driven& client, std::uint16_t port, std::string* why);
/// "Create a match" pressed on the relay panel: the host's waiting window opens.
bool CreateMatch(Driven& host, std::string* why);

/// The same through the relay both were started with (`--relay`): "Create a match" on the
/// host, and on the client "Invitation!" once a scan has found it, Accept and Ready.
bool MeetThroughRelay(Driven& host, Driven& client, std::string* why);

/// A process of its own: the relay on `port` of 127.0.0.1.
class Relay {
  public:
    Relay(const std::string& binary, std::uint16_t port,
          const std::vector<std::string>& extra = {});
    ~Relay();
    void Kill();
    bool alive() const { return pid_ > 0; }

  private:
    pid_t pid_ = -1;
};

/// Plays the match both devices are in to its end. `maxFlicks` bounds it; with `untilRound`
/// it stops ("round reached") once that round has begun, between two turns.
Result Play(Device& host, Device& client, battle_bot::Bot& bot1, battle_bot::Bot& bot2,
            int maxFlicks = 3000, int untilRound = 0);

/// Wall milliseconds given to the network for every twentieth of a second of game time that
/// the devices wait through (0: none). A link with delays needs it: headless devices run far
/// faster than real time, and the lobby's countdowns run in game time.
void SetPace(int wallMsPerStep);
/// Sleeps the pace once.
void Pace();

/// Where the key moments' screenshots go (empty: none): `host-NAME.png` and
/// `client-NAME.png` (lobby, invitation, waiting window, the match's start and middle, the
/// result). The devices must have been started with `--screenshot` to draw.
void SetShots(const std::string& dir);
/// One screenshot of `device` as `role-moment.png`, when shots are on.
void Shot(Driven& device, const std::string& role, const std::string& moment);

/// Steps both devices alternately until `done` or `seconds` of game time passed.
template <class Done>
bool StepBoth(Driven& a, Driven& b, double seconds, Done done) {
    for (double t = 0; t < seconds; t += 0.05) {
        a.Command("run 0.05");
        b.Command("run 0.05");
        if (done()) return true;
        Pace();
    }
    return done();
}

}  // namespace net_match
