#pragma once
// The game-services client the achievements are reported to, and the local backend the game
// ships with.
//
// The client is what a platform account service offers a game: sign the player in, take
// achievement progress by identifier, show an achievements screen. Results come back through
// callbacks; the game ignores them and never waits for one.
//
// LocalGameServices keeps everything on this device. Signing in opens the local profile (the
// device's own player: there is no account to ask for, so it never prompts and never fails).
// An achievement reported at 100 % is recorded in the store under its identifier with the
// value 1, once: reporting it again changes nothing and writes nothing. The achievements
// screen is the game's own list, drawn by whatever presenter the game gives it.
#include <functional>
#include <string>
#include <vector>

namespace platform {
class Store;
}

/// How far a sign-in may go to get the player signed in.
enum class SignInMode {
    NoPrompt,         ///< only silently, with what the client already has
    CanPromptOnce,    ///< the client may show its interactive sign-in at most once
    CanPromptAlways,  ///< the client may show it whenever it needs to
};

class IGameServices {
  public:
    /// Told whether the operation succeeded. Called on the main thread; may be called before
    /// the operation returns.
    using ResultCallback = std::function<void(bool success)>;

    virtual ~IGameServices() = default;

    virtual void Authenticate(SignInMode mode, ResultCallback done) = 0;
    virtual bool IsAuthenticated() const = 0;
    /// Progress of an achievement in percent; 100.0 unlocks it.
    virtual void ReportProgress(const std::string& achievementId, double progress,
                                ResultCallback done) = 0;
    /// Opens the client's achievements screen.
    virtual void ShowAchievementsUI() = 0;
};

/// One achievement as the local backend knows it.
struct AchievementEntry {
    std::string id;
    bool unlocked = false;
};

class LocalGameServices final : public IGameServices {
  public:
    /// Shows the achievements screen for the given entries (in the order configured).
    using Presenter = std::function<void(const std::vector<AchievementEntry>& entries)>;

    /// `store` keeps the unlocked achievements (null: a session without a store, where
    /// nothing is kept and reports fail); `achievementIds` are the achievements of the game,
    /// in the order the list shows them. Neither is owned; the store must outlive this.
    LocalGameServices(platform::Store* store, std::vector<std::string> achievementIds);

    void Authenticate(SignInMode mode, ResultCallback done) override;
    bool IsAuthenticated() const override { return signedIn_; }
    /// Fails (and records nothing) before sign-in, for an identifier the game does not have,
    /// and without a store. Progress below 100 is taken but not kept: only unlocks are.
    void ReportProgress(const std::string& achievementId, double progress,
                        ResultCallback done) override;
    /// Hands the entries to the presenter; without one it says in the log that there is no
    /// screen to show them on.
    void ShowAchievementsUI() override;

    void SetPresenter(Presenter presenter) { presenter_ = std::move(presenter); }
    /// Told the identifier of each achievement the moment it is first recorded unlocked (the
    /// game shows a notice then); not for reports of one already unlocked.
    void SetUnlockListener(std::function<void(const std::string& achievementId)> listener) {
        onUnlocked_ = std::move(listener);
    }
    /// Every achievement of the game with its state read from the store now.
    std::vector<AchievementEntry> Entries() const;
    bool IsUnlocked(const std::string& achievementId) const;
    /// Reports taken since creation (successful ones), for the driver and tests.
    int reportsTaken() const { return reportsTaken_; }

  private:
    bool Knows(const std::string& achievementId) const;

    platform::Store* store_;
    std::vector<std::string> ids_;
    Presenter presenter_;
    std::function<void(const std::string&)> onUnlocked_;
    bool signedIn_ = false;
    int reportsTaken_ = 0;
};
