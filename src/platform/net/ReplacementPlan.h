#pragma once
// The decision at the heart of the cloud backup's upload and download (Transfer::PutDataReplacing,
// Transfer::GetReplaced): from what a survey of the server found at each place a copy may lie, the
// next step. Pure: no server, no clock, so every survey can be tried in a table.
//
// The rule every step keeps: a whole copy is deleted, stored over or renamed over only when a whole
// copy of the same or a higher generation lies elsewhere and the server has shown it whole (read
// back and matched to its seal, or, for the copy this job has just stored, a size the server told
// equal to its length). So at every moment the server holds the newest whole copy it held before,
// or a newer one.
#include <QByteArray>
#include <QString>

#include <vector>

namespace platform {

// What the server was shown to hold at one place.
struct CopyState {
    enum class Kind {
        Absent,   // no file there (a listing without it, or a read refused twice as no such file)
        Whole,    // a whole copy: sealed and matching its seal, or a file of before judged whole
        NotWhole, // a file that is no whole copy (read twice alike)
        Unknown,  // no answer, a read refused for a listed file, two reads that differ
    };
    Kind kind = Kind::Unknown;
    // Whole: the copy's generation, 0 for a file of before; -1 otherwise.
    qint64 generation = -1;
    bool ours = false;      // Whole: the copy this backup puts up
    bool restorable = true; // Whole: false for a file of before beside the name (never restored)

    static CopyState absent() { return {Kind::Absent}; }
    static CopyState notWhole() { return {Kind::NotWhole}; }
    static CopyState unknown() { return {Kind::Unknown}; }
    static CopyState whole(qint64 generation) { return {Kind::Whole, generation}; }
    static CopyState newCopy(qint64 generation) { return {Kind::Whole, generation, true}; } // ours
    // A file of before judged whole: under the name it may be restored; kept() is one that is
    // never restored (beside the name, or one whose wholeness a read cut short may hide).
    static CopyState ofBefore() { return {Kind::Whole, 0}; }
    static CopyState kept() { return {Kind::Whole, 0, false, false}; }
    bool is(Kind k) const { return kind == k; }
};

// The places a copy of one backup name N may lie.
enum class Role {
    Name,  // N itself
    Part,  // N + ".part"
    Aside, // N + ".old"
    Stray, // N + ".old-" and six letters, left by an earlier version (found by a listing)
};

struct Place {
    Role role = Role::Name;
    QByteArray path; // from the login folder
    CopyState state;
    // What the server refused at this place in this job; the plan does not ask for it again.
    bool storeRefused = false;
    bool deleteRefused = false;
};

// A survey: Name, Part and Aside first (in that order), then the strays.
struct Survey {
    std::vector<Place> places;
    static constexpr int kName = 0, kPart = 1, kAside = 2;
    const Place& name() const { return places[kName]; }
    bool anyUnknown() const;
    // The highest generation of a whole copy there (-1 when none).
    qint64 highestGeneration() const;
};

// What the account was seen not to allow in this job (everything until the server refuses it).
struct Rights {
    bool rename = true;     // RNFR / RNTO at all
    bool renameOver = true; // RNTO onto a name that holds a file
    bool remove = true;     // DELE
};

enum class Goal {
    Backup,  // the new copy (generation `generation`, `ours`) whole under the name
    Restore, // the newest whole copy, wherever it lies
};

struct PlanStep {
    enum class Kind {
        Survey,       // look again: something is unknown
        Store,        // the new copy onto `place`
        Rename,       // `place` onto `to`
        Delete,       // `place`
        Done,         // Backup: the name holds the new copy whole, nothing left to clean up
        Take,         // Restore: `place` holds the newest whole copy
        NoCopy,       // Restore: no file at any place
        NothingWhole, // Restore: files, but none whole; Backup: nowhere the new copy may go
    };
    Kind kind = Kind::Survey;
    int place = -1;
    int to = -1;
    bool operator==(const PlanStep&) const = default;
};

// The next step towards the goal from what the survey shows. A backup's survey marks the copy it
// put up as `ours`; a survey with an unknown place asks to look again.
PlanStep nextStep(const Survey& survey, Goal goal, const Rights& rights);

// True when destroying what lies at `place` loses nothing whole: nothing whole is there, or a whole
// copy of the same or a higher generation lies elsewhere (one that may be restored).
bool mayLose(const Survey& survey, int place);

// For the log: "name whole g3, .part absent, .old not whole" and "store .part".
QString describe(const Survey& survey);
QString describe(const PlanStep& step, const Survey& survey);

} // namespace platform
