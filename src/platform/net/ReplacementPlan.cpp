#include "platform/net/ReplacementPlan.h"

#include "platform/ini/IniDocument.h"
#include "platform/net/SealedCopy.h"

#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace platform {
namespace {

using Kind = CopyState::Kind;

bool isWhole(const Place& p) {
    return p.state.is(Kind::Whole);
}

// A file of before (an earlier version, or the original program) is whole when it ends with a line
// end and reads as a record file (CP936, a section header, no NUL).
bool wholeFileOfBefore(const QByteArray& bytes) {
    return bytes.endsWith('\n') && IniDocument::readsAsIniFile(bytes);
}

// Where the new copy goes first: this computer's own temporary name, where no other computer
// stores, when nothing whole is lost there. Where that will not do (it holds a whole copy of before
// that nothing outdoes, or the server refused a store there twice), the places where earlier
// versions put copies, the emptiest first, then the name itself: a store onto the name may be cut,
// and with the new copy nowhere else whole, a copy another computer put there just before is lost.
int storeTarget(const Survey& s) {
    const Place& own = s.places[Survey::kOwn];
    if (!own.storeRefused && mayLose(s, Survey::kOwn))
        return Survey::kOwn;
    int best = -1;
    auto rank = [&](int i) {
        const CopyState& c = s.places[size_t(i)].state;
        return c.is(Kind::Absent) ? -2 : c.is(Kind::NotWhole) ? -1 : c.generation;
    };
    for (int i : {Survey::kPart, Survey::kAside}) {
        const Place& p = s.places[size_t(i)];
        if (!p.storeRefused && mayLose(s, i) && (best < 0 || rank(i) < rank(best)))
            best = i;
    }
    if (best < 0 && !s.name().storeRefused && mayLose(s, Survey::kName))
        best = Survey::kName;
    return best;
}

int firstOurs(const Survey& s) {
    for (int i = 1; i < int(s.places.size()); ++i)
        if (s.places[size_t(i)].state.isOurs())
            return i;
    return -1;
}

// The backup: the new copy up where nothing whole is lost, then onto the name, then what is left
// beside it cleaned up, then the name read back.
PlanStep backupStep(const Survey& s, const Rights& rights) {
    const Place& name = s.name();
    if (name.state.isOurs()) {
        for (int i = 1; i < int(s.places.size()); ++i) {
            const Place& p = s.places[size_t(i)];
            if (!p.state.is(Kind::Absent) && !p.deleteRefused && mayLose(s, i))
                return {PlanStep::Kind::Delete, i};
        }
        return {name.state.read ? PlanStep::Kind::Done : PlanStep::Kind::Confirm};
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
    // Renames, but not over a file: what the name holds goes aside to a free place first (a server
    // that renames over no file refuses that, too, should another computer have taken the place).
    for (int i : {Survey::kPart, Survey::kAside})
        if (i != ours && s.places[size_t(i)].state.is(Kind::Absent))
            return {PlanStep::Kind::Rename, Survey::kName, i};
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
    case Role::Own:
        return u"own .part"_s;
    case Role::Other: {
        const qsizetype dot = p.path.lastIndexOf('.');
        const qsizetype before = p.path.lastIndexOf('.', dot - 1);
        return SealedCopy::forLog(QByteArrayView(p.path).sliced(before, dot - before)) + u".part"_s;
    }
    case Role::Stray:
        return SealedCopy::forLog(p.path.mid(p.path.lastIndexOf(".old-")));
    }
    return {};
}

} // namespace

void Place::emptiedByReply() {
    state = CopyState::absent();
    state.read = false;
    bytes.clear();
}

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

int Survey::find(const QByteArray& path) const {
    for (int i = 0; i < int(places.size()); ++i)
        if (places[size_t(i)].path == path)
            return i;
    return -1;
}

// ---- Reading a place ------------------------------------------------------------------------

CopyState judgeCopy(Role role, const QByteArray& bytes, const NewCopy& copy) {
    const SealedCopy::Opened opened = SealedCopy::open(bytes);
    switch (opened.kind) {
    case SealedCopy::Kind::Whole:
        return copy.generation > 0 && bytes == copy.sealed ? CopyState::newCopy(opened.generation)
                                                            : CopyState::whole(opened.generation);
    case SealedCopy::Kind::Cut:
        return CopyState::notWhole();
    case SealedCopy::Kind::Unsealed:
        break;
    }
    if (!wholeFileOfBefore(bytes))
        return CopyState::notWhole();
    return role == Role::Name ? CopyState::ofBefore() : CopyState::kept();
}

bool needsSecondLook(Role role, const Look& first, const NewCopy& copy) {
    if (first.kind == Look::Kind::Failed)
        return false;
    return first.kind != Look::Kind::Bytes || !judgeCopy(role, first.bytes, copy).is(Kind::Whole);
}

CopyState judgeLooks(Role role, bool listed, const Look& first, const std::optional<Look>& second,
                     const NewCopy& copy, QByteArray* bytes) {
    auto from = [&](const Look& l, CopyState state) {
        if (bytes)
            *bytes = l.bytes;
        return state;
    };
    if (first.kind == Look::Kind::Failed)
        return CopyState::unknown();
    if (first.kind == Look::Kind::Bytes) {
        const CopyState state = judgeCopy(role, first.bytes, copy);
        if (state.is(Kind::Whole))
            return from(first, state);
    }
    if (first.kind == Look::Kind::NoFile && listed)
        return CopyState::unknown(); // listed, yet not sent: a refusal
    if (!second)
        return CopyState::unknown();
    if (second->kind == Look::Kind::Bytes) {
        const CopyState state = judgeCopy(role, second->bytes, copy);
        if (state.is(Kind::Whole) || (first.kind == Look::Kind::Bytes && first.bytes == second->bytes))
            return from(*second, state);
        return CopyState::unknown();
    }
    if (second->kind == first.kind && second->kind == Look::Kind::NoFile)
        return CopyState::absent();
    if (second->kind == first.kind && second->kind == Look::Kind::TooLarge)
        return CopyState::notWhole();
    return CopyState::unknown();
}

QByteArray sealedBy(const QByteArray& bytes) {
    const SealedCopy::Opened opened = SealedCopy::open(bytes);
    return opened.kind == SealedCopy::Kind::Unsealed ? QByteArray() : opened.computerId;
}

namespace {

bool unsealed(const QByteArray& bytes) {
    return SealedCopy::open(bytes).kind == SealedCopy::Kind::Unsealed;
}

bool nameOfBefore(const Survey& s) {
    return s.name().state.is(Kind::Whole) && s.name().state.generation == 0;
}

// A file of before under the name that a shorter unsealed ".part" that is not whole begins.
bool nameBegunByPart(const Survey& s) {
    const Place& part = s.places[Survey::kPart];
    return nameOfBefore(s) && part.state.is(Kind::NotWhole) && unsealed(part.bytes) &&
           s.name().bytes.startsWith(part.bytes);
}

} // namespace

bool partSizeNeeded(const Survey& s) {
    if (!nameOfBefore(s))
        return false;
    for (int i : {Survey::kPart, Survey::kAside}) {
        const Place& beside = s.places[size_t(i)];
        if (beside.state.generation == 0 && beside.bytes.size() > s.name().bytes.size() &&
            beside.bytes.startsWith(s.name().bytes))
            return false; // a cut: no size changes that
    }
    return nameBegunByPart(s);
}

void judgeFilesOfBefore(Survey& s, std::optional<qint64> partSizeTold) {
    if (!nameOfBefore(s))
        return;
    Place& name = s.places[Survey::kName];
    for (int i : {Survey::kPart, Survey::kAside}) {
        const Place& beside = s.places[size_t(i)];
        if (beside.state.generation == 0 && beside.bytes.size() > name.bytes.size() &&
            beside.bytes.startsWith(name.bytes)) {
            name.state = CopyState::notWhole();
            return;
        }
    }
    if (nameBegunByPart(s) && partSizeTold != s.places[Survey::kPart].bytes.size())
        name.state = CopyState::kept();
}

qint64 newGeneration(const Survey& s, qint64 current) {
    qint64 highest = 0;
    for (const Place& p : s.places) {
        if (p.state.ours || p.bytes.isEmpty())
            continue;
        const SealedCopy::Opened o = SealedCopy::open(p.bytes);
        if (o.kind == SealedCopy::Kind::Unsealed)
            continue;
        highest = std::max(highest, o.outOfRange ? SealedCopy::kMaxGeneration : o.generation);
    }
    if (current > highest)
        return current;
    return std::min(highest + 1, SealedCopy::kMaxGeneration);
}

bool isOwnCut(const QByteArray& sealed, const QByteArray& got, bool readWhole, qint64 sizeTold) {
    const qsizetype sealLine = sealed.indexOf("\r\n") + 2;
    if (!sealed.startsWith(got) || (!readWhole && got.size() < sealLine))
        return false; // not this job's copy, or not known to be
    if (readWhole)
        return got.size() < sealed.size();
    return sizeTold >= 0 && sizeTold != sealed.size();
}

// ---- The plan -------------------------------------------------------------------------------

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

// ---- What a step's outcome changes ----------------------------------------------------------

void keepRefusals(Survey& fresh, const Survey& before) {
    for (Place& p : fresh.places)
        for (const Place& b : before.places)
            if (b.path == p.path) {
                p.storeRefusedOnce = b.storeRefusedOnce;
                p.storeRefused = b.storeRefused;
                p.deleteRefusedOnce = b.deleteRefusedOnce;
                p.deleteRefused = b.deleteRefused;
            }
}

bool applyOutcome(Survey& s, Rights& rights, const PlanStep& step, const StepOutcome& o, const NewCopy& copy) {
    using Out = StepOutcome::Kind;
    // Whatever the step, the name is read back after it before a backup is done: another computer
    // may have acted meanwhile.
    if (step.kind != PlanStep::Kind::Confirm)
        s.places[Survey::kName].state.read = false;
    switch (step.kind) {
    case PlanStep::Kind::Store: {
        Place& p = s.places[size_t(step.place)];
        p.bytes.clear();
        p.state = CopyState::unknown();
        if (o.kind == Out::Refused) {
            // Refused once, the survey may be stale (another computer's file there, say); refused
            // again after a fresh one, the server will not take it there.
            p.storeRefused = p.storeRefusedOnce;
            p.storeRefusedOnce = true;
            return true;
        }
        if (o.kind == Out::Unknown)
            return true;
        switch (o.shown) {
        case StepOutcome::Shown::Whole:
        case StepOutcome::Shown::ReadWhole:
            p.state = CopyState::newCopy(copy.generation);
            p.state.read = o.shown == StepOutcome::Shown::ReadWhole;
            if (o.shown == StepOutcome::Shown::ReadWhole)
                p.bytes = copy.sealed;
            return false;
        case StepOutcome::Shown::Short:
            p.state = CopyState::notWhole(); // this job's cut: stored over again
            return false;
        case StepOutcome::Shown::NoFile: // no file where this job has just stored one
        case StepOutcome::Shown::Unknown:
            return true;
        }
        return true;
    }
    case PlanStep::Kind::Rename: {
        Place& a = s.places[size_t(step.place)];
        Place& b = s.places[size_t(step.to)];
        if (o.kind == Out::Done) {
            b.state = a.state;
            b.state.read = false; // the reply's word only
            b.bytes = a.bytes;
            a.emptiedByReply();
            return false;
        }
        if (o.kind == Out::Unknown)
            return true;
        if (rights.renameRefusedFrom == a.path && rights.renameRefusedTo == b.path) {
            // The same rename refused again on a fresh survey that showed its premise.
            if (o.fromRefused || b.state.is(Kind::Absent))
                rights.rename = false;
            else
                rights.renameOver = false;
            rights.renameRefusedFrom.clear();
            rights.renameRefusedTo.clear();
            return true; // and what lies where is looked at again before the way without it
        }
        rights.renameRefusedFrom = a.path;
        rights.renameRefusedTo = b.path;
        return true;
    }
    case PlanStep::Kind::Delete: {
        Place& p = s.places[size_t(step.place)];
        if (o.kind == Out::Done) {
            p.emptiedByReply();
            return false;
        }
        if (o.kind == Out::Unknown)
            return true;
        // A refusal is taken for this file alone: a server may refuse one file and delete another.
        p.deleteRefused = p.deleteRefusedOnce;
        p.deleteRefusedOnce = true;
        return !p.deleteRefused;
    }
    case PlanStep::Kind::Confirm: {
        Place& name = s.places[Survey::kName];
        if (o.kind != Out::Done || !o.look || o.look->kind != Look::Kind::Bytes) {
            name.state = CopyState::unknown();
            return true;
        }
        name.state = judgeCopy(Role::Name, o.look->bytes, copy);
        name.bytes = o.look->bytes;
        return !name.state.isOurs();
    }
    default:
        return false;
    }
}

// ---- The log --------------------------------------------------------------------------------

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
    auto at = [&](int i) {
        return i >= 0 && i < int(survey.places.size()) ? placeName(survey.places[size_t(i)]) : QString();
    };
    switch (step.kind) {
    case PlanStep::Kind::Survey:
        return u"survey again"_s;
    case PlanStep::Kind::Store:
        return u"store the new copy onto "_s + at(step.place);
    case PlanStep::Kind::Rename:
        return u"rename "_s + at(step.place) + u" onto "_s + at(step.to);
    case PlanStep::Kind::Delete:
        return u"delete "_s + at(step.place);
    case PlanStep::Kind::Confirm:
        return u"read the name back"_s;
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
