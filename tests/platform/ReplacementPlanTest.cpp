// The backup's decisions as tables, without a server.
// - The reads: what one or two reads of a place come to, the new generation, the job's own cut.
// - The plan: every survey of the four fixed places (absent, not whole, unknown, whole below, at
//   and above the new copy's generation, a file of before), for every kind of account and both
//   goals, each step checked against the rule.
// - The play: a backup played out on a model of the server that holds bytes and answers as a server
//   with the account's rights does (it knows nothing of the plan), with a fault at each step: a
//   refusal for now, a lost reply, a cut store, and another computer acting in between, so the
//   survey is stale. The newest whole copy never goes, and a backup without a fault ends with the
//   new copy read back under the name.
#include "platform/net/ReplacementPlan.h"

#include "platform/net/SealedCopy.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

using namespace Qt::StringLiterals;
using platform::CopyState;
using platform::Goal;
using platform::Look;
using platform::mayLose;
using platform::NewCopy;
using platform::Place;
using platform::PlanStep;
using platform::Rights;
using platform::Role;
using platform::SealedCopy;
using platform::StepOutcome;
using platform::Survey;

namespace {

using Kind = CopyState::Kind;
constexpr qint64 kNew = 4; // the new copy's generation in the step table

// Every test gives this job the id 0123456789abcdef, so a copy sealed with this one belongs to
// another computer even at the same generation.
const QByteArray kOtherId = "00000000000000aa";

// The generation stands in the text as well as in the seal, so copies of two generations differ in
// their bytes. The closing line end matters: without it a file that has no seal is judged not
// whole.
QByteArray payload(qint64 generation) {
    return "[s]\r\nv=" + QByteArray::number(generation) + "\r\n";
}
// The date and computer name are fixed, so equal arguments give equal bytes and tests may compare
// whole files. Extra lets two copies of one generation differ in content too.
QByteArray sealedBy(qint64 generation, const QByteArray& id = kOtherId, const QByteArray& extra = {}) {
    return SealedCopy::seal(payload(generation) + extra, generation,
                            QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC), u"pc"_s, id);
}
// It has no seal line, yet ends in a line end, so under the name it counts as whole with
// generation 0, below every sealed copy here.
const QByteArray kOfBefore = "[s]\r\nold=1\r\n";

// Used only to label failures with the survey that led to them.
std::string said(const Survey& s) {
    return platform::describe(s).toStdString();
}

// The order must stay name, part, aside, own: the tests reach these places both through
// Survey::kName and its siblings and through the plain indexes 0 to 3. States and bytes are left
// as built, for each test to fill in.
Survey fourPlaces() {
    Survey s;
    for (auto [role, path] : {std::pair{Role::Name, "n"}, std::pair{Role::Part, "n.part"},
                              std::pair{Role::Aside, "n.old"}, std::pair{Role::Own, "n.0123456789abcdef.part"}}) {
        Place p;
        p.role = role;
        p.path = path;
        s.places.push_back(p);
    }
    return s;
}

// ---- The reads ------------------------------------------------------------------------------

TEST(SurveyReads, AnAnswerOfNoFileOrNotWholeCountsOnlyTwiceAlike) {
    const NewCopy none;
    // Taking off the last two bytes leaves the seal line at the front intact, so the file still
    // says what it should be and is found to be short of it.
    const QByteArray whole = sealedBy(3), cut = sealedBy(3).chopped(2);
    struct Row {
        const char* what;
        Look first;
        // Empty when the place was read only once, which settles a whole copy but neither a
        // missing file nor a cut one.
        std::optional<Look> second;
        bool listed;
        Kind expected;
    };
    // One whole read is enough in either position. Anything worse needs two equal answers: a cut
    // and then the same cut is NotWhole, while a cut and then one five bytes shorter is Unknown,
    // since the file may still be changing.
    const Row rows[] = {
        {"no file twice", Look::noFile(), Look::noFile(), false, Kind::Absent},
        {"no file once", Look::noFile(), std::nullopt, false, Kind::Unknown},
        {"no file, then a file", Look::noFile(), Look::of(whole), false, Kind::Whole},
        {"no file, then no answer", Look::noFile(), Look::failed(), false, Kind::Unknown},
        {"no file twice, but listed", Look::noFile(), Look::noFile(), true, Kind::Unknown},
        {"no answer", Look::failed(), Look::noFile(), false, Kind::Unknown},
        {"whole at once", Look::of(whole), std::nullopt, false, Kind::Whole},
        {"cut twice alike", Look::of(cut), Look::of(cut), false, Kind::NotWhole},
        {"cut, then other bytes", Look::of(cut), Look::of(cut.chopped(5)), false, Kind::Unknown},
        {"cut, then whole", Look::of(cut), Look::of(whole), false, Kind::Whole},
        {"cut, then no file", Look::of(cut), Look::noFile(), false, Kind::Unknown},
        {"too large twice", Look::tooLarge(), Look::tooLarge(), false, Kind::NotWhole},
        {"with bytes beyond its length", Look::of(whole + "x"), Look::of(whole + "x"), false, Kind::NotWhole},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(platform::judgeLooks(Role::Part, r.listed, r.first, r.second, none).kind, r.expected);
        // A second read is wanted exactly when the first was answered but did not give the whole
        // copy. A failed read already makes the place unknown, and the whole copy with one byte
        // too many is asked for again, as it differs from the whole bytes.
        const bool again = platform::needsSecondLook(Role::Part, r.first, none);
        EXPECT_EQ(again, r.first.kind != Look::Kind::Failed && !(r.first.kind == Look::Kind::Bytes &&
                                                                  r.first.bytes == whole));
    }
}

TEST(SurveyReads, ACopyIsJudgedByItsSealAlone) {
    NewCopy copy;
    copy.generation = 5;
    // Sealed with this job's id, in contrast to sealedBy(5) below, which has the same generation
    // and the other id.
    copy.sealed = sealedBy(5, "0123456789abcdef");
    EXPECT_TRUE(platform::judgeCopy(Role::Own, copy.sealed, copy).isOurs());
    // The same record file at the same generation, sealed by another computer, is not this job's.
    const CopyState other = platform::judgeCopy(Role::Name, sealedBy(5), copy);
    EXPECT_TRUE(other.is(Kind::Whole) && !other.ours && other.generation == 5);
    // The role decides what a file without a seal is worth: under the name it has generation 0,
    // and the same bytes in the .part place may not be restored.
    EXPECT_EQ(platform::judgeCopy(Role::Name, kOfBefore, copy).generation, 0);
    EXPECT_FALSE(platform::judgeCopy(Role::Part, kOfBefore, copy).restorable);
    EXPECT_TRUE(platform::judgeCopy(Role::Name, "[s]\r\nno line end", copy).is(Kind::NotWhole));
    const QByteArray two = sealedBy(2);
    // The qualified call is the platform's function that reads an id out of bytes, not the helper
    // of the same name above. The cut keeps the seal line, its two line end bytes and one byte
    // more.
    EXPECT_EQ(platform::sealedBy(two.left(two.indexOf("\r\n") + 3)), kOtherId) << "a cut that holds its seal line names its computer";
    EXPECT_TRUE(platform::sealedBy(kOfBefore).isEmpty());
}

TEST(SurveyReads, TheNewGenerationOutdoesEveryCopyReadAndStaysReadable) {
    // The files fill the places in the order name, part, aside, own, so at most four may be given.
    // Only bytes are set, so the generation has to come from the seals themselves and not from
    // judged states.
    auto with = [](std::initializer_list<QByteArray> files) {
        Survey s = fourPlaces();
        int i = 0;
        for (const QByteArray& f : files)
            s.places[size_t(i++)].bytes = f;
        return s;
    };
    // The spaces around the 7 restrict the change to the seal line, as the content holds v=7
    // without spaces. The number still fits in a qint64, so it tests the seal's own bound and not
    // an integer overflow.
    const QByteArray beyond = QByteArray(sealedBy(7)).replace(" 7 ", " 1999999999999999999 ");
    const QByteArray atMost = QByteArray(sealedBy(7)).replace(" 7 ", " 999999999999999999 ");
    struct Row {
        const char* what;
        Survey s;
        // The current value is the generation the job chose earlier, or -1 when it has chosen
        // none.
        qint64 current, expected;
    };
    // Cut copies count as well: with 3, a cut 9 and 2 the result is 10. A current 5 stays when the
    // highest read is 3, but becomes 6 once another copy has reached 5. At the bound the result
    // stays there instead of adding one.
    const Row rows[] = {
        {"nothing", with({}), -1, 1},
        {"a file of before", with({kOfBefore}), -1, 1},
        {"whole and cut copies", with({sealedBy(3), sealedBy(9).chopped(3), sealedBy(2)}), -1, 10},
        {"already above", with({sealedBy(3)}), 5, 5},
        {"reached by another", with({sealedBy(5)}), 5, 6},
        {"at the bound", with({atMost}), -1, SealedCopy::kMaxGeneration},
        {"beyond the bound", with({beyond}), -1, SealedCopy::kMaxGeneration},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const qint64 g = platform::newGeneration(r.s, r.current);
        EXPECT_EQ(g, r.expected);
        // A generation that sealed well but could not be opened would leave a backup nobody can
        // restore, so each result goes through the reader.
        const QByteArray copy = sealedBy(g);
        EXPECT_EQ(SealedCopy::open(copy).kind, SealedCopy::Kind::Whole) << "the reader reads what is written";
    }
    const SealedCopy::Opened o = SealedCopy::open(beyond);
    // The reader takes such a copy as cut, and the flag lets a caller tell it from one that merely
    // lost bytes.
    EXPECT_EQ(o.kind, SealedCopy::Kind::Cut);
    EXPECT_TRUE(o.outOfRange);
}

TEST(SurveyReads, AFailedBackupDeletesOnlyACutOfItsOwnCopy) {
    const QByteArray sealed = sealedBy(4, "0123456789abcdef");
    // This is the length of the seal line with its line end. The rows cut just after it, where the
    // file still names its computer, or just before its end, where it does not.
    const qsizetype sealLine = sealed.indexOf("\r\n") + 2;
    struct Row {
        const char* what;
        QByteArray got;
        bool readWhole;
        // The size the server tells for the file, or -1 when it tells none.
        qint64 told;
        bool own;
    };
    // Deleting needs proof of both things: the seal is this job's, and the file is not the whole
    // copy. A read that broke off proves the second only if the told size differs from the sealed
    // size. With an equal size or none, the whole copy may be lying there, so it stays.
    const Row rows[] = {
        {"a cut read whole", sealed.left(sealLine + 3), true, -1, true},
        {"the whole copy", sealed, true, -1, false},
        {"another computer's copy", sealedBy(4), true, -1, false},
        {"a read cut short, size other", sealed.left(sealLine + 1), false, sealLine + 9, true},
        {"a read cut short, size equal", sealed.left(sealLine + 1), false, sealed.size(), false},
        {"a read cut short, no size", sealed.left(sealLine + 1), false, -1, false},
        {"a read short of the seal line", sealed.left(sealLine - 1), false, 3, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(platform::isOwnCut(sealed, r.got, r.readWhole, r.told), r.own);
    }
}

TEST(SurveyReads, ANameOfBeforeThatBeginsALongerFileOfBeforeIsACut) {
    struct Row {
        const char* what;
        QByteArray name, part;
        Kind partKind;
        // The size told for the .part, which shows whether the bytes read are all of it.
        std::optional<qint64> partSize;
        bool whole, restorable;
    };
    const QByteArray full = "[s]\r\na=1\r\nb=2\r\n";
    // The .part text is 8 bytes long. With a told size of 8 it was read to its end and is the
    // shorter file, so the name stays restorable. With 40 told, 32 bytes are unread and the name
    // might be the beginning of that longer file, so it is whole but not restorable; an untold
    // size is treated the same way.
    const Row rows[] = {
        {"a strict prefix of a whole .part", "[s]\r\na=1\r\n", full, Kind::Whole, std::nullopt, false, false},
        {"begins a cut .part read whole", full, "[s]\r\na=1", Kind::NotWhole, 8, true, true},
        {"begins a .part read short of its size", full, "[s]\r\na=1", Kind::NotWhole, 40, true, false},
        {"begins a .part of no size told", full, "[s]\r\na=1", Kind::NotWhole, std::nullopt, true, false},
        {"nothing beside", full, {}, Kind::Absent, std::nullopt, true, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Survey s = fourPlaces();
        s.places[Survey::kName].state = CopyState::ofBefore();
        s.places[Survey::kName].bytes = r.name;
        s.places[Survey::kPart].state = r.partKind == Kind::Whole      ? CopyState::kept()
                                        : r.partKind == Kind::NotWhole ? CopyState::notWhole()
                                                                       : CopyState::absent();
        s.places[Survey::kPart].bytes = r.part;
        // With the other two places absent, the .part alone can change the verdict on the name.
        for (int i : {Survey::kAside, Survey::kOwn})
            s.places[size_t(i)].state = CopyState::absent();
        platform::judgeFilesOfBefore(s, r.partSize);
        EXPECT_EQ(s.name().state.is(Kind::Whole), r.whole);
        // The restorable flag has a meaning only for a whole copy, so it is read only together
        // with that kind.
        EXPECT_EQ(s.name().state.is(Kind::Whole) && s.name().state.restorable, r.restorable);
    }
}

// ---- The plan -------------------------------------------------------------------------------

struct Account {
    const char* what;
    // The right to delete has no counterpart in Rights. The plan learns of its absence from a
    // refused delete, which is noted at the place.
    bool rename, renameOver, remove;
};
// The last account can neither rename over a file nor delete it, so a file in the way can be
// replaced only by a store onto it.
const Account kAccounts[] = {
    {"every right", true, true, true},
    {"no rename over a file", true, false, true},
    {"no rename", false, false, true},
    {"no delete", true, false, false},
};

Rights rightsOf(bool rename, bool renameOver) {
    Rights r;
    r.rename = rename;
    r.renameOver = renameOver;
    return r;
}

// With the new generation at 4, the whole copies lie below it (1 and 3), at it and above it (6). A
// file without a seal is restorable under the name only, hence the different last state. This
// job's own copy is not in the list; the tests put it in through newCopy.
std::vector<CopyState> statesAt(Role role) {
    return {CopyState::absent(),  CopyState::notWhole(), CopyState::unknown(),
            CopyState::whole(1),  CopyState::whole(3),   CopyState::whole(kNew),
            CopyState::whole(6),  role == Role::Name ? CopyState::ofBefore() : CopyState::kept()};
}

// Eight states at each of four places give 4096 surveys, few enough to check every one.
std::vector<Survey> everySurvey() {
    std::vector<Survey> out;
    for (const CopyState& name : statesAt(Role::Name))
        for (const CopyState& part : statesAt(Role::Part))
            for (const CopyState& aside : statesAt(Role::Aside))
                for (const CopyState& own : statesAt(Role::Own)) {
                    Survey s = fourPlaces();
                    s.places[0].state = name;
                    s.places[1].state = part;
                    s.places[2].state = aside;
                    s.places[3].state = own;
                    out.push_back(s);
                }
    return out;
}

// The result is -1 when nothing can be restored. A file of before has generation 0, so it counts
// as something to lose and is still outdone by any sealed copy.
qint64 newestRestorable(const Survey& s) {
    qint64 best = -1;
    for (const Place& p : s.places)
        if (p.state.is(Kind::Whole) && p.state.restorable)
            best = std::max(best, p.state.generation);
    return best;
}

// The survey after the step as asked, a store whole or cut.
Survey after(Survey s, const PlanStep& step, bool storeWhole) {
    switch (step.kind) {
    case PlanStep::Kind::Store:
        // A store that breaks off has already destroyed what was at the place, so the cut result
        // replaces the old state and does not leave it standing.
        s.places[size_t(step.place)].state = storeWhole ? CopyState::newCopy(kNew) : CopyState::notWhole();
        break;
    case PlanStep::Kind::Rename:
        // The state moves whole, with its marks of ownership and of having been read, and must be
        // copied before the source is made absent.
        s.places[size_t(step.to)].state = s.places[size_t(step.place)].state;
        s.places[size_t(step.place)].state = CopyState::absent();
        break;
    case PlanStep::Kind::Delete:
        s.places[size_t(step.place)].state = CopyState::absent();
        break;
    default:
        break;
    }
    return s;
}

// Judges one step against the survey it was chosen from. The loss check works on the survey before
// and after, so it does not depend on mayLose, which the plan and the later checks share.
void checkBackupStep(const Survey& s, const Rights& rights, const PlanStep& step) {
    SCOPED_TRACE(said(s) + " -> " + describe(step, s).toStdString());
    // A place with no certain answer may hold the newest copy, so nothing may be written, renamed
    // or deleted until it has been looked at again.
    if (s.anyUnknown()) {
        EXPECT_EQ(step.kind, PlanStep::Kind::Survey);
        return;
    }
    // With every place known, another survey would bring nothing new and the job could go round
    // without end. Take belongs to a restore.
    EXPECT_NE(step.kind, PlanStep::Kind::Survey);
    EXPECT_NE(step.kind, PlanStep::Kind::Take);
    const qint64 before = newestRestorable(s);
    // A store must be harmless in both its endings. If the name holds the only whole copy, at 3, a
    // store onto it that is cut gives -1 and fails here; a store into a free own place leaves 3
    // either way.
    for (bool whole : {false, true}) {
        if (step.kind != PlanStep::Kind::Store && !whole)
            continue;
        EXPECT_GE(newestRestorable(after(s, step, whole)), before) << "the newest whole copy was lost";
    }
    if (step.kind == PlanStep::Kind::Rename) {
        EXPECT_TRUE(rights.rename);
        // Without this right the server refuses a rename onto an existing file, so the plan has to
        // clear the target first or take another way.
        if (!rights.renameOver) {
            EXPECT_TRUE(s.places[size_t(step.to)].state.is(Kind::Absent)) << "renamed over a file";
        }
        EXPECT_TRUE(mayLose(s, step.to));
    }
    if (step.kind == PlanStep::Kind::Delete) {
        // Asking again for a delete already refused at this place would only repeat the refusal.
        EXPECT_FALSE(s.places[size_t(step.place)].deleteRefused);
        EXPECT_TRUE(mayLose(s, step.place));
        EXPECT_FALSE(s.places[size_t(step.place)].state.ours && !s.name().state.ours)
            << "the new copy deleted before it had the name";
    }
    if (step.kind == PlanStep::Kind::Store) {
        EXPECT_TRUE(mayLose(s, step.place));
        EXPECT_FALSE(s.places[size_t(step.place)].storeRefused);
        // The search starts after the first place because a copy under the name is not one beside
        // it.
        const bool oursBeside = std::any_of(s.places.begin() + 1, s.places.end(),
                                            [](const Place& p) { return p.state.isOurs(); });
        // While no whole new copy lies beside the name, a store must go to the own place unless
        // that may not be lost or has refused a store. Once one does lie there, a store onto the
        // name is the way for an account that may not rename.
        if (step.place != Survey::kOwn && !oursBeside) {
            EXPECT_FALSE(mayLose(s, Survey::kOwn) && !s.places[Survey::kOwn].storeRefused)
                << "the new copy goes elsewhere than its own place, which was free";
        }
    }
    if (step.kind == PlanStep::Kind::Done) {
        // A reply that the store or rename went well is not enough; the bytes must have been read
        // back from the name.
        EXPECT_TRUE(s.name().state.isOurs() && s.name().state.read) << "done without the name read back";
    }
}

TEST(ReplacementPlan, EveryBackupStepKeepsTheNewestWholeCopy) {
    const Rights kinds[] = {rightsOf(true, true), rightsOf(true, false), rightsOf(false, false)};
    for (const Rights& rights : kinds) {
        for (const Survey& s : everySurvey()) {
            checkBackupStep(s, rights, nextStep(s, Goal::Backup, rights));
            // Once the new copy lies whole where it may have gone, by a reply's word or read.
            for (int at : {Survey::kName, Survey::kOwn}) {
                // The new copy can only have come to a place whose content could be lost, so other
                // combinations would be states no job reaches.
                if (s.anyUnknown() || !mayLose(s, at))
                    continue;
                for (bool read : {false, true}) {
                    Survey with = s;
                    with.places[size_t(at)].state = CopyState::newCopy(kNew);
                    // Unread, the copy under the name must still lead to a reading step and not to
                    // Done; read, it may end the job.
                    with.places[size_t(at)].state.read = read;
                    checkBackupStep(with, rights, nextStep(with, Goal::Backup, rights));
                }
            }
        }
    }
}

TEST(ReplacementPlan, ARestoreTakesTheNewestWholeCopyOrSaysWhyNot) {
    for (const Survey& s : everySurvey()) {
        SCOPED_TRACE(said(s));
        // Default rights suffice, as a restore only reads.
        const PlanStep step = nextStep(s, Goal::Restore, Rights{});
        if (s.anyUnknown()) {
            EXPECT_EQ(step.kind, PlanStep::Kind::Survey);
            continue;
        }
        const qint64 newest = newestRestorable(s);
        const bool anyFile = std::any_of(s.places.begin(), s.places.end(),
                                         [](const Place& p) { return !p.state.is(Kind::Absent); });
        if (newest >= 0) {
            // This must stop the test on failure, since the place of any other step need not be an
            // index that can be used below.
            ASSERT_EQ(step.kind, PlanStep::Kind::Take);
            const CopyState& taken = s.places[size_t(step.place)].state;
            EXPECT_TRUE(taken.is(Kind::Whole) && taken.restorable);
            EXPECT_EQ(taken.generation, newest);
            if (s.name().state.is(Kind::Whole) && s.name().state.generation == newest) {
                EXPECT_EQ(step.place, Survey::kName) << "on a tie the name";
            }
        } else {
            // The user is told apart two cases: files exist but none is usable, as with a lone cut
            // copy under the name, or there is no file at all.
            EXPECT_EQ(step.kind, anyFile ? PlanStep::Kind::NothingWhole : PlanStep::Kind::NoCopy);
        }
    }
}

// A refusal teaches a right only when the same step is refused again after a fresh survey; until
// then the job looks again. No file where this job just stored one is no outcome to go on from.
TEST(ReplacementPlan, AnUnexplainedOutcomeSendsTheJobBackToASurvey) {
    NewCopy copy;
    copy.generation = kNew;
    Survey s = fourPlaces();
    s.places[Survey::kName].state = CopyState::whole(3);
    s.places[Survey::kOwn].state = CopyState::newCopy(kNew);
    for (int i : {Survey::kPart, Survey::kAside})
        s.places[size_t(i)].state = CopyState::absent();
    Rights rights;
    // The name has 3 and the own place has the new 4, so the plan's first choice is to rename the
    // new copy over the old one.
    const PlanStep rename = nextStep(s, Goal::Backup, rights);
    ASSERT_EQ(rename, (PlanStep{PlanStep::Kind::Rename, Survey::kOwn, Survey::kName}));
    StepOutcome refused;
    refused.kind = StepOutcome::Kind::Refused;
    // Marks a refusal that points at the source and not at a file in the way of the target; only
    // such a refusal can speak against the right to rename.
    refused.fromRefused = true;
    // The survey and the rights go through both calls, and what they carry lets the second refusal
    // be known as a repeat. The copy leaves the first survey unmarked for the rows below.
    Survey once = s;
    EXPECT_TRUE(platform::applyOutcome(once, rights, rename, refused, copy)) << "a survey first";
    EXPECT_TRUE(rights.rename) << "no right concluded from one refusal";
    EXPECT_TRUE(platform::applyOutcome(once, rights, rename, refused, copy));
    EXPECT_FALSE(rights.rename) << "refused again after the survey: the account may not rename";
    // Storing onto the name is now allowed, because the whole new copy stays in the own place if
    // this store is cut.
    EXPECT_EQ(nextStep(once, Goal::Backup, rights), (PlanStep{PlanStep::Kind::Store, Survey::kName}));

    struct Row {
        const char* what;
        PlanStep step;
        StepOutcome outcome;
        bool surveyAgain;
    };
    auto outcome = [](StepOutcome::Kind k, StepOutcome::Shown shown = StepOutcome::Shown::Unknown) {
        StepOutcome o;
        o.kind = k;
        o.shown = shown;
        return o;
    };
    const PlanStep storeOwn{PlanStep::Kind::Store, Survey::kOwn};
    const PlanStep deletePart{PlanStep::Kind::Delete, Survey::kPart};
    // The job goes on without reading when the outcome is definite, and that includes a store
    // known to be short. A refusal, a missing reply or a reply that contradicts itself leaves the
    // server's state open.
    const Row rows[] = {
        {"a store refused", storeOwn, outcome(StepOutcome::Kind::Refused), true},
        {"a store with no reply", storeOwn, outcome(StepOutcome::Kind::Unknown), true},
        {"no file where it was just stored", storeOwn,
         outcome(StepOutcome::Kind::Done, StepOutcome::Shown::NoFile), true},
        {"its size told", storeOwn, outcome(StepOutcome::Kind::Done, StepOutcome::Shown::Whole), false},
        {"stored short", storeOwn, outcome(StepOutcome::Kind::Done, StepOutcome::Shown::Short), false},
        {"a delete refused", deletePart, outcome(StepOutcome::Kind::Refused), true},
        {"a delete with no reply", deletePart, outcome(StepOutcome::Kind::Unknown), true},
        {"a rename with no reply", rename, outcome(StepOutcome::Kind::Unknown), true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Each row gets its own survey and rights, or a refusal in one row would count as the
        // first of two in the next.
        Survey t = s;
        // The survey above has no .part, so one is put in for the delete rows to act on.
        t.places[Survey::kPart].state = CopyState::whole(1);
        Rights fresh;
        EXPECT_EQ(platform::applyOutcome(t, fresh, r.step, r.outcome, copy), r.surveyAgain);
    }
}

// ---- The play on a model of the server ------------------------------------------------------

// A server with the account's rights, holding bytes: it knows nothing of seals or of the plan.
struct ModelServer {
    Account account;
    std::map<QByteArray, QByteArray> files;
    bool has(const QByteArray& p) const { return files.count(p) != 0; }
};

enum class Fault {
    None,
    RefusedForNow, // 450: not carried out
    LostReply,     // carried out, no reply
    NotDone,       // not carried out, no reply
    CutStore,      // a store keeps half, no reply
    OtherTakesName, // another computer's copy of the same generation takes the name in between
    OtherDeletesOwn, // another computer's clean-up deletes this job's copy in between (where
                     // its own look at the name showed a whole copy at least as new)
    OtherBacksUp,    // another computer's whole backup in between (its copy takes the name, its
                     // clean-up deletes this job's copy), and from then on every store onto the
                     // name is cut
};
const char* faultName(Fault f) {
    // The fault's number is the index here, so the names must keep the order of the enum and a new
    // fault needs a name at the same position.
    const char* names[] = {"none", "refused for now", "lost reply", "not done", "cut store",
                           "another computer takes the name", "another computer deletes the own copy",
                           "another computer backs up, then stores onto the name are cut"};
    return names[int(f)];
}

// The survey a job makes of the model: every fixed place and every file beside the name, read.
Survey surveyOf(const ModelServer& m, const NewCopy& copy, const Survey& before) {
    // The fixed places are there even when the model has no such file, so that they are read as
    // absent. Files under further paths are added behind them and leave the fixed indexes as they
    // are.
    Survey s = fourPlaces();
    for (const auto& [path, bytes] : m.files)
        if (s.find(path) < 0) {
            Place p;
            p.role = Role::Other;
            p.path = path;
            s.places.push_back(p);
        }
    for (Place& p : s.places) {
        const Look look = m.has(p.path) ? Look::of(m.files.at(p.path)) : Look::noFile();
        // One look serves as both reads, since the model does not change in between; a missing or
        // cut file is thus settled at once. The bytes are kept because judging files of before
        // compares them across places.
        p.state = platform::judgeLooks(p.role, false, look, look, copy, &p.bytes);
    }
    platform::judgeFilesOfBefore(s, std::nullopt);
    // Refusals noted in the earlier survey have to outlive this one, or the job would forget them
    // each time and try the refused step again.
    platform::keepRefusals(s, before);
    return s;
}

// The newest generation a restore could take from the model (-1: none).
qint64 newestOn(const ModelServer& m) {
    // An empty new copy and no earlier survey give the view of a stranger who comes to restore,
    // without favour to this job's copy.
    Survey s = surveyOf(m, NewCopy{}, Survey{});
    return newestRestorable(s);
}

StepOutcome carry(ModelServer& m, const Survey& s, const PlanStep& step, const NewCopy& copy, Fault fault,
                  bool cutOnName) {
    // Returned as built, the outcome says that no reply came, which is what the paths below that
    // set no kind rely on.
    StepOutcome o;
    // Some steps have no place of their own and carry a negative index; the first place then only
    // keeps the lookup within range.
    const QByteArray& at = s.places[size_t(step.place >= 0 ? step.place : 0)].path;
    // The survey may be stale here. If the other computer has just deleted the own copy, a store
    // onto the name that was cut could destroy the last whole one, so nothing is sent and the
    // missing reply leads to a new survey.
    if (step.kind == PlanStep::Kind::Store && at == "n") {
        // The job's look just before: the whole new copy beside the name, read.
        for (const Place& p : s.places)
            if (p.state.isOurs() && p.path != "n" && !(m.has(p.path) && m.files.at(p.path) == copy.sealed))
                return o;
        if (cutOnName)
            fault = Fault::CutStore;
    }
    if (fault == Fault::RefusedForNow) {
        o.kind = StepOutcome::Kind::Refused;
        o.fromRefused = true;
        return o;
    }
    if (fault == Fault::NotDone)
        return o;
    switch (step.kind) {
    case PlanStep::Kind::Store:
        // Half a copy is written over whatever was there, so the old bytes are gone just as after
        // a broken transfer.
        m.files[at] = fault == Fault::CutStore ? copy.sealed.left(copy.sealed.size() / 2) : copy.sealed;
        if (fault == Fault::RefusedForNow || fault == Fault::LostReply || fault == Fault::CutStore)
            return o;
        o.kind = StepOutcome::Kind::Done;
        o.shown = StepOutcome::Shown::Whole; // the size it tells
        return o;
    case PlanStep::Kind::Rename: {
        const QByteArray& to = s.places[size_t(step.to)].path;
        // The source is looked at before the target, and this refusal is marked as the source's,
        // whether the right or the file is missing.
        if (!m.account.rename || !m.has(at)) {
            o.kind = StepOutcome::Kind::Refused;
            o.fromRefused = true;
            return o;
        }
        if (m.has(to) && !m.account.renameOver) {
            // The source mark stays off: a file in the way says nothing about whether the account
            // may rename at all.
            o.kind = StepOutcome::Kind::Refused;
            return o;
        }
        m.files[to] = m.files[at];
        m.files.erase(at);
        o.kind = fault == Fault::LostReply ? StepOutcome::Kind::Unknown : StepOutcome::Kind::Done;
        return o;
    }
    case PlanStep::Kind::Delete:
        // A file already gone is refused just like a missing right, so the job cannot tell the two
        // apart from the reply.
        if (!m.account.remove || !m.has(at)) {
            o.kind = StepOutcome::Kind::Refused;
            return o;
        }
        m.files.erase(at);
        o.kind = fault == Fault::LostReply ? StepOutcome::Kind::Unknown : StepOutcome::Kind::Done;
        return o;
    case PlanStep::Kind::Confirm:
        o.kind = StepOutcome::Kind::Done;
        // This is the read that can end a backup: it returns what is under the name now, not what
        // the job believes it put there.
        o.look = m.has(s.name().path) ? Look::of(m.files.at(s.name().path)) : Look::noFile();
        return o;
    default:
        return o;
    }
}

// Another computer's step in between, as it would take it: kept lawful, so that what is checked is
// this job's.
void otherComputer(ModelServer& m, Fault fault, qint64 generation, qint64* newestOk) {
    // The same path as the own place in fourPlaces, so that this acts on the job's copy.
    const QByteArray own = "n.0123456789abcdef.part";
    if (fault == Fault::OtherBacksUp) {
        // It has the job's own generation but another id and content, so a job that compared
        // generations alone would take it for its own. Raising newestOk makes this copy one that
        // must not be lost from here on.
        m.files["n"] = sealedBy(generation, kOtherId, "other=1\r\n");
        *newestOk = std::max(*newestOk, generation);
        m.files.erase(own);
    } else if (fault == Fault::OtherTakesName) {
        m.files["n"] = sealedBy(generation, kOtherId, "other=1\r\n");
        *newestOk = std::max(*newestOk, generation);
    } else if (fault == Fault::OtherDeletesOwn && m.has(own)) {
        const CopyState atName = platform::judgeCopy(Role::Name, m.has("n") ? m.files["n"] : QByteArray(), {});
        const CopyState there = platform::judgeCopy(Role::Own, m.files[own], {});
        // With 3 under the name and the job's whole 4 in its own place, the copy stays, as
        // deleting it would lose the newest.
        if (atName.is(Kind::Whole) && atName.generation >= there.generation)
            m.files.erase(own);
    }
}

// Done stays false when the job gives up or reaches its bound of steps; the trace lists the steps
// for the failure messages.
struct Played {
    bool done = false;
    std::string trace;
};

// The server comes by value, so each play starts from the same files whatever the last one did.
Played play(ModelServer m, int faultAt, Fault fault) {
    Played out;
    Survey s = surveyOf(m, NewCopy{}, Survey{});
    NewCopy copy;
    // The generation needs a first survey, and recognising this job's copy needs the generation,
    // hence the second survey below. With copies at 1 and 3 the new one gets 4.
    copy.generation = platform::newGeneration(s, -1);
    copy.sealed = sealedBy(copy.generation, "0123456789abcdef", "mine=1\r\n");
    s = surveyOf(m, copy, s);
    Rights rights;
    // The floor for the whole play: it rises when the other computer backs up and never sinks.
    qint64 newestOk = newestOn(m);
    bool cutOnName = false;
    // A job that goes round in circles ends here; without a fault that is reported as a failure
    // below.
    for (int n = 0; n < 40; ++n) {
        const PlanStep step = nextStep(s, Goal::Backup, rights);
        out.trace += " / " + describe(step, s).toStdString();
        checkBackupStep(s, rights, step);
        if (step.kind == PlanStep::Kind::Done) {
            EXPECT_TRUE(m.has("n") && m.files["n"] == copy.sealed) << "Ok said without the new copy under the name"
                                                                   << out.trace;
            out.done = true;
            return out;
        }
        // The plan found no place it may write to without losing something, so the job ends with
        // nothing changed by this step and Done not claimed.
        if (step.kind == PlanStep::Kind::NothingWhole)
            return out;
        // A survey sends nothing that a fault could strike, so a fault set for this step number
        // does not happen.
        if (step.kind == PlanStep::Kind::Survey) {
            s = surveyOf(m, copy, s);
            continue;
        }
        const Fault now = n == faultAt ? fault : Fault::None;
        // The other computer acts after the step was chosen and before it is carried out, which is
        // what makes the survey stale.
        if (now == Fault::OtherTakesName || now == Fault::OtherDeletesOwn || now == Fault::OtherBacksUp)
            otherComputer(m, now, copy.generation, &newestOk);
        // Unlike the other faults this one lasts: once set, every later store onto the name is
        // cut.
        cutOnName = cutOnName || now == Fault::OtherBacksUp;
        const StepOutcome o = carry(m, s, step, copy, now, cutOnName);
        // Checked on the server's real bytes right after the step, before a new survey could hide
        // a loss.
        EXPECT_GE(newestOn(m), newestOk) << "the newest whole copy went: " << out.trace;
        // When no survey is asked for, the job goes on from its own account of the step, so an
        // error in that bookkeeping shows in the next steps.
        if (platform::applyOutcome(s, rights, step, o, copy))
            s = surveyOf(m, copy, s);
    }
    // A server that cuts every store onto the name leaves a job no end: the job gives up at its
    // bound of steps, having lost nothing.
    if (fault == Fault::None)
        ADD_FAILURE() << "no end: " << out.trace;
    return out;
}

TEST(ReplacementPlan, EveryBackupPlayedOnAServerKeepsTheNewestWholeCopyAndEndsWithTheNewOne) {
    // Five forms at four places give 625 starts for each account. Each is played once without a
    // fault and then with each of seven faults at each of the first five steps.
    const std::vector<std::pair<const char*, std::optional<QByteArray>>> forms = {
        {"none", std::nullopt},
        {"cut", sealedBy(2).chopped(4)},
        {"g1", sealedBy(1)},
        {"g3", sealedBy(3)},
        {"of before", kOfBefore},
    };
    // The order must match that of the pointers in the loop, which pairs each form with its path
    // by index.
    const QByteArray paths[] = {"n", "n.part", "n.old", "n.0123456789abcdef.part"};
    const Fault faults[] = {Fault::RefusedForNow, Fault::LostReply,      Fault::NotDone,
                            Fault::CutStore,      Fault::OtherTakesName, Fault::OtherDeletesOwn,
                            Fault::OtherBacksUp};
    for (const Account& a : kAccounts)
        for (const auto& name : forms)
            for (const auto& part : forms)
                for (const auto& aside : forms)
                    for (const auto& own : forms) {
                        ModelServer m{a, {}};
                        const std::optional<QByteArray>* at[] = {&name.second, &part.second, &aside.second,
                                                                  &own.second};
                        for (int i = 0; i < 4; ++i)
                            if (*at[i])
                                m.files[paths[i]] = **at[i];
                        const std::string start = std::string(a.what) + ": name " + name.first + ", .part " +
                                                  part.first + ", .old " + aside.first + ", own " + own.first;
                        {
                            SCOPED_TRACE(start + ", no fault");
                            // No step has the number -1, so no fault strikes.
                            const Played p = play(m, -1, Fault::None);
                            EXPECT_TRUE(p.done) << p.trace;
                        }
                        // With a file of before that is never restored at every place beside the
                        // name, the name is the only place for the new copy.
                        const bool nowhereBeside = part.second == kOfBefore && aside.second == kOfBefore &&
                                                   own.second == kOfBefore;
                        for (Fault f : faults)
                            for (int at = 0; at < 5; ++at) {
                                if (f == Fault::OtherBacksUp && nowhereBeside)
                                    continue;
                                SCOPED_TRACE(start + ", " + faultName(f) + " at step " + std::to_string(at));
                                // The result is not looked at, because a job with a fault may
                                // rightly end without Done; the checks inside the play are the
                                // test.
                                play(m, at, f);
                            }
                    }
}

} // namespace
