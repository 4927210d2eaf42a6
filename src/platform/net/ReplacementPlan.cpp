#include "platform/net/ReplacementPlan.h"

#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace platform {
namespace {

using Kind = CopyState::Kind;

bool isWhole(const Place& p) {
    return p.state.is(Kind::Whole);
}

// Where the new copy goes first: a place beside the name where nothing whole is lost, the emptiest
// first (no file, then one that is not whole, then the oldest whole copy that another whole one
// outdoes), the temporary name before the aside; the name itself only where neither will do (two
// files of before beside a cut name, say).
int storeTarget(const Survey& s) {
    int best = -1;
    auto rank = [&](int i) {
        const CopyState& c = s.places[size_t(i)].state;
        return c.is(Kind::Absent) ? -2 : c.is(Kind::NotWhole) ? -1 : c.generation;
    };
    for (int i : {Survey::kPart, Survey::kAside}) {
        const Place& p = s.places[size_t(i)];
        if (p.storeRefused || !mayLose(s, i))
            continue;
        if (best < 0 || rank(i) < rank(best))
            best = i;
    }
    if (best < 0 && !s.name().storeRefused && mayLose(s, Survey::kName))
        best = Survey::kName;
    return best;
}

int firstOurs(const Survey& s) {
    for (int i : {Survey::kPart, Survey::kAside})
        if (isWhole(s.places[size_t(i)]) && s.places[size_t(i)].state.ours)
            return i;
    return -1;
}

// The backup: the new copy up where nothing whole is lost, then onto the name, then what is left
// beside it cleaned up.
PlanStep backupStep(const Survey& s, const Rights& rights) {
    const Place& name = s.name();
    if (isWhole(name) && name.state.ours) {
        if (!rights.remove)
            return {PlanStep::Kind::Done};
        for (int i = 1; i < int(s.places.size()); ++i) {
            const Place& p = s.places[size_t(i)];
            if (!p.state.is(Kind::Absent) && !p.deleteRefused && mayLose(s, i))
                return {PlanStep::Kind::Delete, i};
        }
        return {PlanStep::Kind::Done};
    }
    const int ours = firstOurs(s);
    if (ours < 0) {
        const int target = storeTarget(s);
        if (target < 0)
            return {PlanStep::Kind::NothingWhole};
        return {PlanStep::Kind::Store, target};
    }
    // The new copy lies whole beside the name, so what the name holds may go (nothing is newer).
    if (!mayLose(s, Survey::kName))
        return {PlanStep::Kind::NothingWhole};
    const PlanStep storeOnName =
        name.storeRefused ? PlanStep{PlanStep::Kind::NothingWhole} : PlanStep{PlanStep::Kind::Store, Survey::kName};
    if (!rights.rename)
        return storeOnName;
    if (name.state.is(Kind::Absent) || rights.renameOver)
        return {PlanStep::Kind::Rename, ours, Survey::kName};
    // Renames, but not over a file: what the name holds goes aside to a free place first.
    for (int i : {Survey::kPart, Survey::kAside})
        if (i != ours && s.places[size_t(i)].state.is(Kind::Absent))
            return {PlanStep::Kind::Rename, Survey::kName, i};
    if (rights.remove)
        for (int i : {Survey::kPart, Survey::kAside}) {
            const Place& p = s.places[size_t(i)];
            if (i != ours && !p.deleteRefused && mayLose(s, i))
                return {PlanStep::Kind::Delete, i};
        }
    return storeOnName;
}

PlanStep restoreStep(const Survey& s) {
    int best = -1;
    bool anyFile = false;
    for (int i = 0; i < int(s.places.size()); ++i) {
        const Place& p = s.places[size_t(i)];
        anyFile = anyFile || !p.state.is(Kind::Absent);
        if (!isWhole(p) || !p.state.restorable)
            continue;
        if (best < 0 || p.state.generation > s.places[size_t(best)].state.generation)
            best = i; // on a tie, the name (first) stays
    }
    if (best >= 0)
        return {PlanStep::Kind::Take, best};
    return {anyFile ? PlanStep::Kind::NothingWhole : PlanStep::Kind::NoCopy};
}

QString placeName(const Place& p) {
    switch (p.role) {
    case Role::Name:
        return u"name"_s;
    case Role::Part:
        return u".part"_s;
    case Role::Aside:
        return u".old"_s;
    case Role::Stray:
        return QString::fromUtf8(p.path.mid(p.path.lastIndexOf(".old-")));
    }
    return {};
}

} // namespace

bool Survey::anyUnknown() const {
    for (const Place& p : places)
        if (p.state.is(Kind::Unknown))
            return true;
    return false;
}

qint64 Survey::highestGeneration() const {
    qint64 highest = -1;
    for (const Place& p : places)
        if (isWhole(p))
            highest = std::max(highest, p.state.generation);
    return highest;
}

bool mayLose(const Survey& s, int place) {
    const CopyState& at = s.places[size_t(place)].state;
    if (!at.is(Kind::Whole))
        return !at.is(Kind::Unknown);
    for (int i = 0; i < int(s.places.size()); ++i) {
        const CopyState& other = s.places[size_t(i)].state;
        if (i != place && other.is(Kind::Whole) && other.restorable && other.generation >= at.generation)
            return true;
    }
    return false;
}

PlanStep nextStep(const Survey& survey, Goal goal, const Rights& rights) {
    if (survey.anyUnknown())
        return {PlanStep::Kind::Survey};
    return goal == Goal::Backup ? backupStep(survey, rights) : restoreStep(survey);
}

QString describe(const Survey& survey) {
    QStringList parts;
    for (const Place& p : survey.places) {
        QString what;
        switch (p.state.kind) {
        case Kind::Absent:
            what = u"absent"_s;
            break;
        case Kind::Whole:
            what = p.state.generation == 0 ? u"whole, of before"_s : u"whole g%1"_s.arg(p.state.generation);
            if (p.state.ours)
                what += u" (the new copy)"_s;
            if (!p.state.restorable)
                what += u" (never restored)"_s;
            break;
        case Kind::NotWhole:
            what = u"not whole"_s;
            break;
        case Kind::Unknown:
            what = u"unknown"_s;
            break;
        }
        parts << placeName(p) + u' ' + what;
    }
    return parts.join(u", "_s);
}

QString describe(const PlanStep& step, const Survey& survey) {
    auto at = [&](int i) { return i >= 0 && i < int(survey.places.size()) ? placeName(survey.places[size_t(i)]) : QString(); };
    switch (step.kind) {
    case PlanStep::Kind::Survey:
        return u"survey again"_s;
    case PlanStep::Kind::Store:
        return u"store the new copy onto "_s + at(step.place);
    case PlanStep::Kind::Rename:
        return u"rename "_s + at(step.place) + u" onto "_s + at(step.to);
    case PlanStep::Kind::Delete:
        return u"delete "_s + at(step.place);
    case PlanStep::Kind::Done:
        return u"done"_s;
    case PlanStep::Kind::Take:
        return u"take "_s + at(step.place);
    case PlanStep::Kind::NoCopy:
        return u"no copy"_s;
    case PlanStep::Kind::NothingWhole:
        return u"nothing whole"_s;
    }
    return {};
}

} // namespace platform
