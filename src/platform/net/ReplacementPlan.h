#pragma once
// The decisions at the heart of the cloud backup's upload and download (Transfer::PutDataReplacing,
// Transfer::GetReplaced): what a read of a place shows, what the survey of every place a copy may
// lie comes to, and from it the next step; then what the step's outcome changes. Pure: no server, no
// clock, so every survey and outcome can be tried in a table. The loop that asks the server
// (FtpReplacing.cpp) takes every decision here.
//
// The rule every step keeps: a whole copy is deleted, stored over or renamed over only when a whole
// copy of the same or a higher generation lies elsewhere and the server has shown it whole (read
// back and matched to its seal, or, for the copy this job has just stored, a size the server told
// equal to its length). So at every moment the server holds the newest whole copy it held before,
// or one of the same or a higher generation.
//
// A listing is no proof of absence: every fixed place is read whatever a listing says, and a
// listing only adds places. An outcome the survey cannot explain (a refusal of a step on a file the
// survey saw, a "no such file" for a copy this job just stored) sends the job back to a survey on a
// fresh connection before any further destroying step; a missing right is concluded only when the
// same step is refused again after such a survey.
#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace platform {

// What the server was shown to hold at one place.
struct CopyState {
    enum class Kind {
        Absent,   // no file there (a read refused twice as no such file)
        Whole,    // a whole copy: sealed and matching its seal, or a file of before judged whole
        NotWhole, // a file that is no whole copy (read twice alike)
        Unknown,  // no answer, a read refused for a listed file, two reads that differ
    };
    Kind kind = Kind::Unknown;
    // Whole: the copy's generation, 0 for a file of before; -1 otherwise.
    qint64 generation = -1;
    bool ours = false;      // Whole: the copy this backup puts up
    bool restorable = true; // Whole: false for a file of before beside the name (never restored)
    // Read from the server; false where only a reply says so (a rename's, a size told).
    bool read = true;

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
    bool isOurs() const { return kind == Kind::Whole && ours; }
};

// The places a copy of one backup name N may lie.
enum class Role {
    Name,  // N itself
    Part,  // N + ".part": where earlier versions stored their new copy
    Aside, // N + ".old"
    Own,   // N + "." + this computer's id + ".part": where this computer's new copy goes first
    Other, // the same of another computer (found by a listing or named by a copy's seal)
    Stray, // N + ".old-" and six letters, left by an earlier version (found by a listing)
};

// The copy a backup puts up; none (generation -1) for a restore.
struct NewCopy {
    qint64 generation = -1;
    QByteArray digest; // of the record file's bytes
    QByteArray sealed; // the copy as it goes up
};

// What one read of a place came to.
struct Look {
    enum class Kind {
        Bytes,    // the file, read whole
        NoFile,   // "no such file"
        TooLarge, // more than any copy may be
        Failed,   // no answer, a refusal that is not "no such file", a read cut off
    };
    Kind kind = Kind::Failed;
    QByteArray bytes;
    static Look of(QByteArray b) { return {Kind::Bytes, std::move(b)}; }
    static Look noFile() { return {Kind::NoFile, {}}; }
    static Look tooLarge() { return {Kind::TooLarge, {}}; }
    static Look failed() { return {Kind::Failed, {}}; }
};

struct Place {
    Role role = Role::Name;
    QByteArray path; // from the login folder
    CopyState state;
    QByteArray bytes;    // what the survey read there (a whole copy, or a file read twice alike)
    bool listed = false; // a listing named it
    // Refused in this job: once (a fresh survey is due), and again after it (the account's right).
    bool storeRefusedOnce = false, storeRefused = false;
    bool deleteRefusedOnce = false, deleteRefused = false;
    // The step's reply says the file there went (renamed away or deleted); no read showed it.
    void emptiedByReply();
};

// A survey: Name, Part, Aside and Own first (in that order), then the others and the strays.
struct Survey {
    std::vector<Place> places;
    static constexpr int kName = 0, kPart = 1, kAside = 2, kOwn = 3;
    const Place& name() const { return places[kName]; }
    bool anyUnknown() const;
    // The highest generation of a whole copy there (-1 when none).
    qint64 highestGeneration() const;
    // The place of that path, -1 when none.
    int find(const QByteArray& path) const;
};

// What the account was seen not to allow in this job (everything until the server refuses it
// twice, the second time after a fresh survey).
struct Rights {
    bool rename = true;     // RNFR / RNTO at all
    bool renameOver = true; // RNTO onto a name that holds a file
    bool list = true;       // NLST
    // A rename refused once, from and to (paths): refused again, it teaches a right.
    QByteArray renameRefusedFrom, renameRefusedTo;
};

enum class Goal {
    Backup,  // the new copy (`ours`) whole under the name, read back so
    Restore, // the newest whole copy, wherever it lies
};

struct PlanStep {
    enum class Kind {
        Survey,       // look again: something is unknown
        Store,        // the new copy onto `place`
        Rename,       // `place` onto `to`
        Delete,       // `place`
        Confirm,      // Backup: read the name back, which holds the new copy by a reply's word only
        Done,         // Backup: the name was read holding the new copy whole, nothing left to clean up
        Take,         // Restore: `place` holds the newest whole copy
        NoCopy,       // Restore: no file at any place
        NothingWhole, // Restore: files, but none whole; Backup: nowhere the new copy may go
    };
    Kind kind = Kind::Survey;
    int place = -1;
    int to = -1;
    bool operator==(const PlanStep&) const = default;
};

// ---- Reading a place ------------------------------------------------------------------------

// What the bytes read at a place are: a sealed copy by its seal (ours where it is the new copy);
// an unsealed file whole when it ends with a line end and reads as a record file (a file of before:
// restorable under the name, kept beside it); anything else not whole.
CopyState judgeCopy(Role role, const QByteArray& bytes, const NewCopy& copy);

// True when the first read is not enough: it found no file, or a file that is no whole copy. Such
// an answer counts only when a second read, on a fresh connection, gives the same.
bool needsSecondLook(Role role, const Look& first, const NewCopy& copy);

// What one or two reads of a place come to: "no such file" twice is absent (once, for a place a
// listing named, a refusal: unknown); the same bytes twice that are no whole copy are not whole;
// anything else unknown. *bytes is set to what the state was judged from.
CopyState judgeLooks(Role role, bool listed, const Look& first, const std::optional<Look>& second,
                     const NewCopy& copy, QByteArray* bytes = nullptr);

// The id of the computer whose seal the bytes begin with (a whole copy or a cut one, at least its
// seal line), empty when none.
QByteArray sealedBy(const QByteArray& bytes);

// Files of before: one under the name that is a strict prefix of a file of before beside it was cut
// while that one lay whole beside it, and is no whole copy. Where the bytes read of an unsealed
// ".part" that is not whole begin the name, the read may have come short of a ".part" the name is a
// cut of: the name is restorable only where `partSizeTold` equals what was read, and kept
// otherwise. True when that size is needed (partSizeNeeded) or judged.
bool partSizeNeeded(const Survey& survey);
void judgeFilesOfBefore(Survey& survey, std::optional<qint64> partSizeTold);

// The generation the backup's new copy must carry: above every sealed copy read that is not the
// new copy itself (whole or not), never beyond SealedCopy::kMaxGeneration (at the bound, equal to
// the highest). `current` is kept where it is already above them.
qint64 newGeneration(const Survey& survey, qint64 current);

// True when the bytes read of a place are a cut of the new copy (its beginning, at least its seal
// line): a failed backup deletes that, and nothing else. `readWhole`: the read ended as complete;
// otherwise `sizeTold` (-1 for none) must show a size other than the new copy's.
bool isOwnCut(const QByteArray& sealed, const QByteArray& got, bool readWhole, qint64 sizeTold);

// ---- The plan -------------------------------------------------------------------------------

// The next step towards the goal from what the survey shows. A backup's survey marks the copy it
// put up as `ours`; a survey with an unknown place asks to look again.
PlanStep nextStep(const Survey& survey, Goal goal, const Rights& rights);

// True when destroying what lies at `place` loses nothing whole: nothing whole is there, or a whole
// copy of the same or a higher generation lies elsewhere (one that may be restored).
bool mayLose(const Survey& survey, int place);

// ---- What a step's outcome changes ----------------------------------------------------------

struct StepOutcome {
    enum class Kind {
        Done,    // carried out (Confirm: the read came back)
        Refused, // the server answered no: nothing changed, or not known what
        Unknown, // no reply: carried out or not
    };
    Kind kind = Kind::Unknown;
    // Store, carried out: what the server then showed of the copy (its size told, or read back).
    enum class Shown {
        Whole,     // a size told equal to its length
        ReadWhole, // read back, the new copy whole
        Short,     // a size told other than its length, or read back not whole
        NoFile,    // "no such file" to the size asked or the read back
        Unknown,
    } shown = Shown::Unknown;
    bool fromRefused = false; // Rename refused: RNFR was (else RNTO)
    std::optional<Look> look; // Confirm: what the read of the name gave
};

// What a fresh survey keeps of the one before: what the server refused at each place (by its path).
void keepRefusals(Survey& fresh, const Survey& before);

// Changes the survey (and the rights) as the outcome of the step shows; true when the survey can
// no longer be trusted and the job must survey again on a fresh connection before going on.
bool applyOutcome(Survey& survey, Rights& rights, const PlanStep& step, const StepOutcome& outcome,
                  const NewCopy& copy);

// For the log: "name whole g3, .part absent, .old not whole" and "store .part".
QString describe(const Survey& survey);
QString describe(const PlanStep& step, const Survey& survey);

} // namespace platform
