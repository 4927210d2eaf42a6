// The backup's plan as a table, without a server: every survey that can occur (each place absent,
// not whole, unknown, whole of a lower, the same or a higher generation, a file of before) for every
// kind of account and both goals, each row checked against the rule. A backup is also played out
// step by step on a model of the server, with and without a refusal at each step: the newest whole
// copy is never lost on the way, the account's refusals are learned, and it ends with the new copy
// under the name.
#include "platform/net/ReplacementPlan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using platform::CopyState;
using platform::Goal;
using platform::mayLose;
using platform::Place;
using platform::PlanStep;
using platform::Rights;
using platform::Role;
using platform::Survey;

namespace {

using Kind = CopyState::Kind;
constexpr qint64 kNew = 4; // the new copy's generation: above every one on the server

struct Account {
    const char* what;
    Rights rights;
};
const Account kAccounts[] = {
    {"every right", {true, true, true}},
    {"no rename over a file", {true, false, true}},
    {"no rename", {false, false, true}},
    {"no delete", {true, false, false}},
};

// What one place may hold; `beside` picks the form a file of before takes beside the name.
std::vector<CopyState> statesAt(Role role) {
    return {CopyState::absent(),
            CopyState::notWhole(),
            CopyState::unknown(),
            CopyState::whole(1),
            CopyState::whole(2),
            CopyState::whole(3),
            role == Role::Name ? CopyState::ofBefore() : CopyState::kept()};
}

std::string said(const Survey& s) {
    return platform::describe(s).toStdString();
}

// Every survey: the three places in every state, with and without a stray of before.
std::vector<Survey> everySurvey() {
    std::vector<Survey> out;
    for (const CopyState& name : statesAt(Role::Name))
        for (const CopyState& part : statesAt(Role::Part))
            for (const CopyState& aside : statesAt(Role::Aside))
                for (bool stray : {false, true}) {
                    Survey s;
                    s.places = {
                        {Role::Name, "n", name}, {Role::Part, "n.part", part}, {Role::Aside, "n.old", aside}};
                    if (stray)
                        s.places.push_back({Role::Stray, "n.old-abc123", CopyState::kept()});
                    out.push_back(s);
                }
    return out;
}

// The newest generation a restore could give (-1: none).
qint64 newestRestorable(const Survey& s) {
    qint64 best = -1;
    for (const Place& p : s.places)
        if (p.state.is(Kind::Whole) && p.state.restorable)
            best = std::max(best, p.state.generation);
    return best;
}

// The survey after the step, carried out as asked. A store leaves a copy that is not yet shown
// whole: the rule must hold whatever it became.
Survey after(Survey s, const PlanStep& step, bool storeWhole) {
    switch (step.kind) {
    case PlanStep::Kind::Store:
        s.places[size_t(step.place)].state = storeWhole ? CopyState::newCopy(kNew) : CopyState::notWhole();
        break;
    case PlanStep::Kind::Rename:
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

// The rule, checked on one step of a backup: nothing destroys the newest whole copy a restore
// could give (also when a store breaks off), and nothing asks for what the account was seen to
// refuse.
void checkBackupStep(const Survey& s, const Rights& rights, const PlanStep& step) {
    SCOPED_TRACE(said(s) + " -> " + describe(step, s).toStdString());
    if (s.anyUnknown()) {
        EXPECT_EQ(step.kind, PlanStep::Kind::Survey);
        return;
    }
    EXPECT_NE(step.kind, PlanStep::Kind::Survey);
    EXPECT_NE(step.kind, PlanStep::Kind::Take);
    EXPECT_NE(step.kind, PlanStep::Kind::NoCopy);
    const bool refusedStores =
        std::any_of(s.places.begin(), s.places.end(), [](const Place& p) { return p.storeRefused; });
    if (!refusedStores) {
        EXPECT_NE(step.kind, PlanStep::Kind::NothingWhole) << "a backup always finds a place for its copy";
    }
    const qint64 before = newestRestorable(s);
    for (bool whole : {false, true}) {
        if (step.kind != PlanStep::Kind::Store && !whole)
            continue;
        EXPECT_GE(newestRestorable(after(s, step, whole)), before) << "the newest whole copy was lost";
    }
    if (step.kind == PlanStep::Kind::Rename) {
        EXPECT_TRUE(rights.rename);
        if (!rights.renameOver) {
            EXPECT_TRUE(s.places[size_t(step.to)].state.is(Kind::Absent)) << "renamed over a file";
        }
        EXPECT_TRUE(mayLose(s, step.to));
    }
    if (step.kind == PlanStep::Kind::Delete) {
        EXPECT_TRUE(rights.remove);
        EXPECT_TRUE(mayLose(s, step.place));
        EXPECT_FALSE(s.places[size_t(step.place)].state.ours && !s.name().state.ours)
            << "the new copy deleted before it had the name";
    }
    if (step.kind == PlanStep::Kind::Store) {
        EXPECT_TRUE(mayLose(s, step.place));
    }
    if (step.kind == PlanStep::Kind::Done) {
        EXPECT_TRUE(s.name().state.is(Kind::Whole) && s.name().state.ours);
    }
}

TEST(ReplacementPlan, EveryBackupStepKeepsTheNewestWholeCopy) {
    for (const Account& a : kAccounts) {
        SCOPED_TRACE(a.what);
        for (Survey s : everySurvey()) {
            checkBackupStep(s, a.rights, nextStep(s, Goal::Backup, a.rights));
            // The same survey once the new copy lies whole at a place where it may have gone.
            for (int at : {Survey::kName, Survey::kPart, Survey::kAside}) {
                if (!mayLose(s, at) || s.anyUnknown())
                    continue;
                Survey with = s;
                with.places[size_t(at)].state = CopyState::newCopy(kNew);
                checkBackupStep(with, a.rights, nextStep(with, Goal::Backup, a.rights));
            }
        }
    }
}

TEST(ReplacementPlan, ARestoreTakesTheNewestWholeCopyOrSaysWhyNot) {
    for (const Survey& s : everySurvey()) {
        SCOPED_TRACE(said(s));
        const PlanStep step = nextStep(s, Goal::Restore, Rights{});
        if (s.anyUnknown()) {
            EXPECT_EQ(step.kind, PlanStep::Kind::Survey);
            continue;
        }
        const qint64 newest = newestRestorable(s);
        const bool anyFile = std::any_of(s.places.begin(), s.places.end(),
                                         [](const Place& p) { return !p.state.is(Kind::Absent); });
        if (newest >= 0) {
            ASSERT_EQ(step.kind, PlanStep::Kind::Take);
            const CopyState& taken = s.places[size_t(step.place)].state;
            EXPECT_TRUE(taken.is(Kind::Whole) && taken.restorable);
            EXPECT_EQ(taken.generation, newest);
            if (s.name().state.is(Kind::Whole) && s.name().state.generation == newest) {
                EXPECT_EQ(step.place, Survey::kName) << "on a tie the name";
            }
        } else {
            EXPECT_EQ(step.kind, anyFile ? PlanStep::Kind::NothingWhole : PlanStep::Kind::NoCopy);
        }
    }
}

// A model of the server: it carries out what the account allows and refuses the rest (once, a
// chosen step refused for now as well), and the job learns as FtpReplacement does.
struct Played {
    bool done = false;
    int steps = 0;
    std::string trace;
};
Played play(Survey s, const Rights& account, int refusedAt) {
    Rights learned;
    Played out;
    for (int n = 0; n < 24; ++n) {
        const PlanStep step = nextStep(s, Goal::Backup, learned);
        out.trace += " / " + describe(step, s).toStdString();
        checkBackupStep(s, learned, step);
        if (step.kind == PlanStep::Kind::Done) {
            out.done = true;
            return out;
        }
        if (step.kind == PlanStep::Kind::NothingWhole || step.kind == PlanStep::Kind::Survey)
            return out;
        ++out.steps;
        Place* target = step.kind == PlanStep::Kind::Rename ? &s.places[size_t(step.to)] : nullptr;
        const bool forNow = n == refusedAt;
        if (step.kind == PlanStep::Kind::Rename &&
            (forNow || !account.rename || (!account.renameOver && !target->state.is(Kind::Absent)))) {
            if (!forNow && !account.rename)
                learned.rename = false;
            else if (!forNow)
                learned.renameOver = false;
            continue;
        }
        if (step.kind == PlanStep::Kind::Delete && (forNow || !account.remove)) {
            s.places[size_t(step.place)].deleteRefused = true;
            if (!forNow)
                learned.remove = false;
            continue;
        }
        if (step.kind == PlanStep::Kind::Store && forNow) {
            s.places[size_t(step.place)].storeRefused = true;
            continue;
        }
        s = after(s, step, true);
    }
    return out;
}

TEST(ReplacementPlan, EveryBackupEndsWithTheNewCopyUnderTheName) {
    for (const Account& a : kAccounts) {
        for (const Survey& s : everySurvey()) {
            if (s.anyUnknown())
                continue;
            for (int refusedAt = -1; refusedAt < 6; ++refusedAt) {
                SCOPED_TRACE(std::string(a.what) + ", " + said(s) + ", refused at step " +
                             std::to_string(refusedAt));
                const Played p = play(s, a.rights, refusedAt);
                // A refusal for now may leave no other way on a full account: then the job fails,
                // having lost nothing (checked on every step).
                if (refusedAt < 0) {
                    EXPECT_TRUE(p.done) << p.trace;
                }
                EXPECT_LE(p.steps, 10) << p.trace;
            }
        }
    }
}

} // namespace
