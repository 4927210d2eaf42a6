/*
 * Runs short-lived HTTP and FTP servers on the loopback address for tests, each a Python child
 * process with its script passed on the command line. The HTTP and FTP starters turn their options
 * into script arguments and hand them to one common start, which forks, reads the chosen port from
 * the child's output and returns once that port accepts. A running FTP server and its test talk
 * through files named after the fault file: the test replaces it or drops a release file, and
 * reads back what was held, fired or changed. The remaining helpers provide ports that do not
 * answer and time how a forked child ends.
 */
#include "support/LocalServers.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;
// One budget for the whole start: the wait for the printed port and the wait for the first
// accepted connection share the same deadline.
constexpr auto kStartWait = std::chrono::seconds(15);
// How long a server may take to end after SIGTERM before SIGKILL follows.
constexpr auto kStopWait = std::chrono::seconds(3);

// Debian's interpreter: the python3 first on PATH may be another one without pyftpdlib.
const char* const kPython = "/usr/bin/python3";

// Python's http.server for the folder (its first argument), except that a file with a file beside it
// named as it and ".content-type" is served with that file's text as its Content-Type. Prints its
// port first, as http.server does.
const char* const kHttpScript = R"PY(
import functools
import http.server
import sys

class Handler(http.server.SimpleHTTPRequestHandler):
    def guess_type(self, path):
        try:
            with open(path + ".content-type", encoding="utf-8") as f:
                return f.read().strip()
        except OSError:
            return super().guess_type(path)

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                         functools.partial(Handler, directory=sys.argv[1]))
print("Serving HTTP on 127.0.0.1 port %d ." % server.server_address[1], flush=True)
server.serve_forever()
)PY";

// Serves until ended; prints its port first, so the system can choose a free one. Its arguments:
// root, the users (one a line: name, password, perm and the folders' perms as "folder=perm" joined
// by "|", joined by tabs), bytes per second, cut-after bytes, name encoding, "1" when a rename onto
// an existing file is refused, "1" when SIZE is not answered, the pause after a change in ms, then
// the faults as "name=value" (see FtpOptions; fault_file and command_log among them).
const char* const kFtpScript = R"PY(
import asynchat
import fnmatch
import hashlib
import json
import os
import sys
import time
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

root, users, rate, cut, encoding = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
no_rename_over = sys.argv[6] == "1"
no_size = sys.argv[7] == "1"
slow_after_change = int(sys.argv[8]) / 1000.0
faults = dict(arg.split("=", 1) for arg in sys.argv[9:])
# How often each fault is still to happen (-1: every time).
left = {name: int(faults.get(name + "_times", "-1")) for name in
        ("cut_store_on_name", "short_store_on_name", "short_store_part", "drop_after_store_on_name",
         "drop_after_rename_to", "silent_after_rename_to", "refuse_rename_back")}
cut_store_on_name = int(faults.get("cut_store_on_name", "-1"))
drop_after_rename_to = faults.get("drop_after_rename_to", "")
silent_after_rename_to = faults.get("silent_after_rename_to", "")
exit_after_rename_to = faults.get("exit_after_rename_to", "")
exit_during_store_on_name = int(faults.get("exit_during_store_on_name", "-1"))
login_delay = int(faults.get("login_delay_ms", "0")) / 1000.0
rename_delay = int(faults.get("rename_delay_ms", "0")) / 1000.0
fault_file = faults.get("fault_file", "")
command_log = faults.get("command_log", "")
watch = faults.get("watch", "")

# The faults of the fault file, read again before each command: one a line, tab-separated: the
# command, a pattern its argument's file name matches (fnmatch), the occurrence (1: the first such
# command, 0: every one), the kind, the user it strikes ("" any) and, for a listing that leaves
# names out, the pattern of the names it leaves out. A line "@folder", folder (relative to the
# root), rights, "1" or "0" gives every user those rights in that folder while the faults are on
# ("1": a listing there they may not read is answered as vsftpd does). A changed file starts the
# counts anew, ends a stop and a network down, and releases what is held.
injected = {"text": None, "faults": [], "seen": {}, "stopped": False, "down": False, "folders": {}}
listings = ("NLST", "LIST", "MLSD")

def current_faults():
    try:
        with open(fault_file, encoding="utf-8") as f:
            text = f.read()
    except OSError:
        text = ""
    if text != injected["text"]:
        rows = [line.split("\t") for line in text.splitlines() if line and not line[0] in "#@"]
        rows = [(row + ["", ""])[:6] for row in rows if len(row) >= 4]
        folders = {}
        for line in text.splitlines():
            if line.startswith("@folder\t"):
                _, folder, perm, vsftpd = line.split("\t")
                folders[os.path.normcase(os.path.realpath(os.path.join(root, folder)))] = (perm, vsftpd == "1")
        for name, operms in base_operms.items():
            authorizer.user_table[name]["operms"] = dict(operms)
            for folder, (perm, _) in folders.items():
                authorizer.user_table[name]["operms"][folder] = (perm, False)
        injected.update(text=text, faults=rows, seen={}, stopped=False, down=False, folders=folders)
    return injected

def fired(cmd, arg, kind, user):
    with open(fault_file + ".fired", "a", encoding="utf-8") as f:
        f.write("%s\t%s\t%s\t%s\n" % (cmd, os.path.basename(arg.rstrip("/")), kind, user))

# Every command carried out has a number, in the order the server carried them out; the command
# log and the moments give it, so what one connection did can be placed among another's.
counter = {"seq": 0}

def stop():
    injected["stopped"] = True
    open(fault_file + ".stopped", "w").close()

# What the files beside the watched name hold, judged by their seal on their own (not by the
# program's code), appended to <fault_file>.moments as one JSON line whenever it changed: at every
# command, every end of a data connection and every fault. Each file by what follows the name
# ("" the name itself): ["whole", generation, sha256 of the record file's bytes], ["cut",
# generation] or ["unsealed", sha256 of the file].
seal_mark = b";JGB-SEALED-COPY 1 "
last_moment = {"state": None}

def judge(data):
    if data.startswith(seal_mark):
        end = data.find(b"\r\n", 0, 256)
        fields = data[len(seal_mark):end].split(b" ") if end > 0 else []
        if len(fields) == 5 and fields[0].isdigit() and fields[2].isdigit():
            payload = data[end + 2:]
            digest = hashlib.sha256(payload).hexdigest()
            if len(payload) == int(fields[0]) and digest.encode() == fields[1]:
                return ["whole", int(fields[2]), digest]
            return ["cut", int(fields[2])]
    return ["unsealed", hashlib.sha256(data).hexdigest()]

def moment(cause):
    if not watch or not fault_file:
        return
    folder, base = os.path.split(watch)
    files = {}
    for name in sorted(os.listdir(folder)):
        try:
            with open(os.path.join(folder, name), "rb") as f:
                data = f.read()
        except OSError:
            continue
        files[name[len(base):] if name.startswith(base) else "?" + name] = judge(data)
    if files == last_moment["state"]:
        return
    last_moment["state"] = files
    with open(fault_file + ".moments", "a", encoding="utf-8") as f:
        f.write(json.dumps({"at": cause, "seq": counter["seq"], "files": files}) + "\n")

def injected_fault(cmd, arg, user):
    """The kind of the fault injected at this command by this user, and the pattern of the names a
    listing leaves out; or None. Counts the command."""
    if not fault_file:
        return None, ""
    table = current_faults()
    name = os.path.basename(arg.rstrip("/"))
    kind, names = None, ""
    for i, (command, pattern, occurrence, fault_kind, fault_user, omit) in enumerate(table["faults"]):
        if command == cmd and fnmatch.fnmatchcase(name, pattern) and fault_user in ("", user):
            count = table["seen"][i] = table["seen"].get(i, 0) + 1
            if kind is None and int(occurrence) in (0, count):
                kind, names = fault_kind, omit or "*"
    if kind is not None:
        fired(cmd, arg, kind, user)
    return kind, names

def listed_name(cmd, line):
    """The file name a line of a listing names."""
    if cmd == "LIST":
        fields = line.split(None, 8)
        return fields[8] if len(fields) == 9 else line
    if cmd == "MLSD":
        return line.split("; ", 1)[-1]
    return os.path.basename(line)

def spoilt_listing(cmd, data, kind, names):
    """A listing's bytes (UTF-8) as the listing fault leaves them."""
    if kind in ("listempty", "listfailed"):
        return b""
    if kind == "listcut":
        return data[:len(data) // 2]
    lines = data.decode("utf8", "replace").split("\r\n")
    kept = [l for l in lines if not l or not fnmatch.fnmatchcase(listed_name(cmd, l), names)]
    return "\r\n".join(kept).encode("utf8")

def fault(name, enabled=True):
    """True when the fault is on and still to happen; counts it."""
    if not enabled or name not in faults or left[name] == 0:
        return False
    if left[name] > 0:
        left[name] -= 1
    return True

def on_name(path):
    """A file of the program's own, not an upload's temporary name."""
    return not os.path.basename(path).endswith(".part")
authorizer = DummyAuthorizer()
for line in users.split("\n"):
    name, password, perm, folders = line.split("\t")
    authorizer.add_user(name, password, root, perm=perm)
    for entry in filter(None, folders.split("|")):
        folder, folder_perm = entry.rsplit("=", 1)
        authorizer.override_perm(name, os.path.join(root, folder), folder_perm)
base_operms = {name: dict(user["operms"]) for name, user in authorizer.user_table.items()}

class DTP(ThrottledDTPHandler):
    read_limit = rate
    write_limit = rate

    def use_sendfile(self):
        return False

    def _cut(self):
        self._resp = ("426 Connection closed; transfer aborted.", lambda *a: None)
        self.close()

    def send(self, data):
        if cut >= 0:
            left = cut - self.tot_bytes_sent
            if len(data) >= left:
                if left > 0:
                    super().send(data[:left])
                self._cut()
                return 0
        after = self.cmd_channel._after
        if after in ("cut", "cutdown", "cutstopped", "early226"):
            # A RETR sends its first 1000 bytes, then ends as its fault says.
            left = 1000 - self.tot_bytes_sent
            if len(data) < left:
                return super().send(data)
            sent = super().send(data[:left]) if left > 0 else 0
            if self.tot_bytes_sent < 1000:
                return sent
            self.cmd_channel._after = None
            if after == "early226":
                self._resp = ("226 Transfer complete.", lambda *a: None)
                self.close()
            else:
                self._resp = None
                super().close()
                self.cmd_channel.cut_off(after)
            return sent
        return super().send(data)

    def limit(self):
        """The bytes this data connection takes before it is cut, or -1."""
        if not hasattr(self, "_limit"):
            self._limit = cut
            name = self.file_obj.name if self.receive and self.file_obj else ""
            if name and on_name(name) and fault("cut_store_on_name"):
                self._limit = cut_store_on_name
            if name and self.cmd_channel._store_cut >= 0:
                self._limit = self.cmd_channel._store_cut
        return self._limit

    def recv(self, size):
        chunk = super().recv(size)
        if self.limit() >= 0:
            chunk = chunk[:max(0, self.limit() - self.tot_bytes_received)]
        return chunk

    def handle_read(self):
        super().handle_read()
        name = self.file_obj.name if self.receive and self.file_obj else ""
        if (exit_during_store_on_name >= 0 and name and on_name(name)
                and self.tot_bytes_received >= exit_during_store_on_name):
            self.file_obj.flush()
            os.truncate(name, exit_during_store_on_name)
            os._exit(0)
        if self.limit() >= 0 and not self._closed and self.tot_bytes_received >= self.limit():
            if self.cmd_channel._store_cut >= 0:
                # Keeps what came; both connections go without a reply.
                self.file_obj.flush()
                os.truncate(name, self.limit())
                self._resp = None
                super().close()
                self.cmd_channel.cut_off(self.cmd_channel._after)
                return
            self._cut()

    handle_read_event = handle_read

    def close(self):
        name = self.file_obj.name if self.receive and self.file_obj else ""
        whole = name and not self._closed and self._resp and self._resp[0].startswith("226")
        stored = whole and on_name(name)
        if (stored and fault("short_store_on_name")) or (whole and not stored and fault("short_store_part")):
            # Keeps half of what came and says all is well.
            self.file_obj.flush()
            os.truncate(name, self.tot_bytes_received // 2)
        if whole and self.cmd_channel._after == "early226":
            # Keeps the first 1000 bytes of what came and says all is well.
            self.cmd_channel._after = None
            self.file_obj.flush()
            os.truncate(name, min(1000, self.tot_bytes_received // 2))
        if stored and fault("drop_after_store_on_name"):
            # Stores the file whole, then the control connection goes without a reply.
            self.file_obj.close()
            self.cmd_channel.respond = lambda *args, **kwargs: None
            super().close()
            self.cmd_channel.close()
            moment("STOR")
            return
        super().close()
        moment(self.cmd or "data")

class Handler(FTPHandler):
    dtp_handler = DTP
    # Many tests at once leave tens of thousands of connections in TIME_WAIT on 127.0.0.1, and a
    # listening port the kernel chooses from the ephemeral range may find none free: the data
    # connections listen below that range, where pyftpdlib binds with SO_REUSEADDR.
    passive_ports = range(20000, 32000)
    auth_failed_timeout = 0.1
    _silent = False   # this connection answers nothing more
    _after = None     # what follows the final reply to the command being carried out
    _store_cut = -1   # the store being carried out keeps so many bytes, then both connections go
    _held = None      # the command held, with the fault file's text it was held under
    _listing = None   # the listing fault of the listing being sent: its kind and the names left out

    def handle(self):
        # The network down: a connection is closed before its greeting.
        if fault_file and current_faults()["down"]:
            self.close()
            return
        return super().handle()

    def cut_off(self, kind):
        """Both connections go without a reply; then, as the kind says, the network is down or the
        program stopped."""
        self._silent = True
        self.close()
        if kind == "cutdown":
            injected["down"] = True
        elif kind == "cutstopped":
            stop()
        moment("cut")

    def user_of(self, cmd, arg):
        return arg if cmd == "USER" else (self.username or "")

    def pre_process_command(self, line, cmd, arg):
        kind, names = None, ""
        if fault_file and not (current_faults()["down"] or current_faults()["stopped"] or self._silent):
            kind, names = injected_fault(cmd, arg, self.user_of(cmd, arg))
        if kind == "hold":
            # Neither carried out nor answered until released; the loop serves the others meanwhile.
            user = self.user_of(cmd, arg)
            with open(fault_file + ".held", "a", encoding="utf-8") as f:
                f.write("%s\t%s\t%s\n" % (user, cmd, os.path.basename(arg.rstrip("/"))))
            self._held = (injected["text"], user, line, cmd, arg)
            self.ioloop.call_later(0.005, self.poll_held)
            return
        self.carry_out(line, cmd, arg, kind, names)

    def poll_held(self):
        text, user, line, cmd, arg = self._held
        release = fault_file + ".release." + user
        released = os.path.exists(release) or current_faults()["text"] != text
        if self._closed:
            self._held = None
            return
        if not released:
            self.ioloop.call_later(0.005, self.poll_held)
            return
        try:
            os.remove(release)
        except OSError:
            pass
        self._held = None
        self.carry_out(line, cmd, arg, None, "")

    def carry_out(self, line, cmd, arg, kind, names):
        counter["seq"] += 1
        if command_log:
            with open(command_log, "a", encoding="utf-8") as log:
                log.write("%s\t%s\t%s\t%d\n" % (cmd, "******" if cmd == "PASS" else arg,
                                                self.user_of(cmd, arg), counter["seq"]))
        if fault_file and current_faults()["down"]:
            self.close()
            return
        if self._silent or (fault_file and current_faults()["stopped"]):
            return
        if kind in ("listempty", "listomit", "listcut", "listfailed"):
            self._listing = (kind, names)
        elif cmd in listings and self.authenticated and fault_file and self.closed_listing(arg):
            # vsftpd lists a folder it cannot open as empty, and says so only in the reply's text.
            kind = None
            self._listing = ("listfailed", "*")
            self.push_dtp_data(b"", cmd=cmd)
            moment(cmd + " " + os.path.basename(arg.rstrip("/")))
            return
        refusals = {"refused450": b"450 File busy.\r\n",
                    "bare550": b"550 \r\n",
                    "multiline550": b"550-Refused:\r\n 200 MB quota exceeded\r\n 226\r\n550 Refused.\r\n",
                    "size550": b"550 Could not get file size.\r\n",
                    "size502": b"502 Command not implemented.\r\n"}
        if kind in refusals:
            asynchat.async_chat.push(self, refusals[kind])
            return
        if kind == "silent":
            self._silent = True
            return
        if kind in ("cut", "cutdown", "cutstopped") and cmd == "STOR":
            self._store_cut = 1000
            self._after = kind
        elif kind is not None and self._listing is None:
            self._after = kind
        super().pre_process_command(line, cmd, arg)
        moment(cmd + " " + os.path.basename(arg.rstrip("/")))

    def closed_listing(self, arg):
        """A listing of a folder whose rights the fault file set, answered as vsftpd does, that this
        user may not read."""
        path = self.fs.ftp2fs(arg if arg and not arg.startswith("-") else self.fs.cwd)
        folder = path if self.fs.isdir(path) else os.path.dirname(path)
        rights = current_faults()["folders"].get(os.path.normcase(os.path.realpath(folder)))
        return rights is not None and rights[1] and not self.authorizer.has_perm(self.username, "l", folder)

    def respond(self, resp, logfun=None):
        if self._silent:
            return
        if self._listing is not None and not resp.startswith("1"):
            kind = self._listing[0]
            self._listing = None
            if kind == "listfailed" and resp.startswith("226"):
                resp = "226 Transfer done (but failed to open directory)."
        after = self._after
        if after in ("cut", "cutdown", "cutstopped", "early226") and not resp.startswith("1"):
            # The command ended before its data came to the fault.
            self._after = None
            self._store_cut = -1
        if after in ("drop", "silentafter", "stopped") and not resp.startswith("1"):
            self._after = None
            if after == "drop":
                self._silent = True
                self.ioloop.call_later(0, self.close)
                return
            if after == "silentafter":
                self._silent = True
                return
            if after == "stopped":
                super().respond(resp)
                stop()
                return
        if logfun is None:
            return super().respond(resp)
        return super().respond(resp, logfun)

    def decode(self, data):
        return data.decode(encoding, self.unicode_errors)

    def push_dtp_data(self, data, isproducer=False, file=None, cmd=None):
        if cmd in listings and self._listing is not None:
            if isproducer:
                data, isproducer = b"".join(data.iterator), False
            data = spoilt_listing(cmd, data, *self._listing)
        # pyftpdlib lists names in UTF-8 whatever the names' encoding: they go as they came.
        if cmd == "NLST" and isinstance(data, bytes):
            data = data.decode("utf8", "replace").encode(encoding, "replace")
        return super().push_dtp_data(data, isproducer, file, cmd)

    def ftp_PASS(self, line):
        if login_delay:
            time.sleep(login_delay)
        return super().ftp_PASS(line)

    def ftp_RNTO(self, path):
        if rename_delay:
            time.sleep(rename_delay)
        source = os.path.basename(self._rnfr or "")
        if (".old" in source and os.path.basename(path) + ".old" in source
                and fault("refuse_rename_back")):
            self._rnfr = None
            self.respond("550 Rename refused for now.")
            return
        if exit_after_rename_to and path.endswith(exit_after_rename_to):
            # Renames, then the server is gone for good.
            super().ftp_RNTO(path)
            os._exit(0)
        if drop_after_rename_to and path.endswith(drop_after_rename_to) and fault("drop_after_rename_to"):
            # Renames, then the control connection goes without a reply.
            self.respond = lambda *args, **kwargs: None
            super().ftp_RNTO(path)
            self.close()
            return
        if no_rename_over and self.fs.lexists(path):
            self._rnfr = None
            self.respond("550 Cannot create a file when that file already exists.")
            return
        if silent_after_rename_to and path.endswith(silent_after_rename_to) and fault("silent_after_rename_to"):
            # Renames, then this connection answers nothing more; it stays open.
            self.respond = lambda *args, **kwargs: None
            return super().ftp_RNTO(path)
        result = super().ftp_RNTO(path)
        if slow_after_change and self.fs.lexists(path):
            time.sleep(slow_after_change)
        return result

    def ftp_DELE(self, path):
        result = super().ftp_DELE(path)
        if slow_after_change and not self.fs.lexists(path):
            time.sleep(slow_after_change)
        return result

    def ftp_SIZE(self, path):
        if no_size:
            self.respond("502 Command not implemented.")
            return
        return super().ftp_SIZE(path)

Handler.authorizer = authorizer
server = FTPServer(("127.0.0.1", 0), Handler)
print("Serving FTP on 127.0.0.1 port %d" % server.address[1], flush=True)
server.serve_forever()
)PY";

// Makes a real connection and closes it without sending a byte, so the server sees a client that
// comes and goes. The port is given in host byte order.
bool acceptsConnection(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    ::close(fd);
    return ok;
}

// Asks with SIGTERM, looks every 20 ms for up to kStopWait, then forces the end with SIGKILL and
// waits for it, so no zombie stays behind. A pid of 0 or below is turned away because kill() reads
// 0 as the caller's own process group and -1 as every process it may signal.
void endProcess(pid_t pid) {
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    const auto deadline = Clock::now() + kStopWait;
    while (Clock::now() < deadline) {
        const pid_t r = ::waitpid(pid, nullptr, WNOHANG);
        // waitpid gives 0 while the child runs and its pid once it is reaped. ECHILD means it was
        // already reaped elsewhere; going on to SIGKILL would then aim at a number the system may
        // have given to another process.
        if (r == pid || (r < 0 && errno == ECHILD))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

QString logTail(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Only the last 2000 bytes are kept, enough for the end of a Python traceback. The cut may
    // fall inside a UTF-8 character, which then decodes to a replacement character.
    return QString::fromUtf8(f.readAll().right(2000));
}

} // namespace

// Returns a server that already accepts connections, or null with the reason in *error when error
// is given; on success *error is left alone. The steps are: log file, argument list, pipe, fork,
// port from the pipe, trial connections. The arguments follow "python3 -u", so they begin with
// "-c" and the script text, and the script sees the rest from sys.argv[1] on.
std::unique_ptr<LocalServer> LocalServer::start(const QString& scheme, const QStringList& arguments,
                                                QString* error) {
    // The return type is spelled out because nullptr alone would be deduced as nullptr_t, and the
    // callers' return fail(...) needs the pointer type.
    auto fail = [error](const QString& why) -> std::unique_ptr<LocalServer> {
        if (error)
            *error = why;
        return nullptr;
    };
    QTemporaryFile log(QDir::tempPath() + u"/jgb-server-XXXXXX.log"_s);
    // The file has to outlive this local object: the child writes its stderr there for as long as
    // it runs. Once a LocalServer holds the path, its stop() removes the file.
    log.setAutoRemove(false);
    if (!log.open())
        return fail(u"no log file for the server"_s);
    const QString logPath = log.fileName();
    // Only the name is needed from here on; the child opens the file by itself.
    log.close();

    // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
    std::vector<QByteArray> args{QByteArray(kPython), QByteArrayLiteral("-u")};
    for (const QString& a : arguments)
        args.push_back(a.toUtf8());
    // These pointers lead into the buffers of args, so args must be complete before this loop and
    // stay unchanged until the child has called execv. The fork copies both, and the addresses
    // stay valid in the child.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    // execv finds the end of the list by this null pointer.
    argv.push_back(nullptr);
    const QByteArray logFile = QFile::encodeName(logPath);

    int out[2];
    // Close-on-exec on both ends keeps the pipe out of the Python process and out of servers
    // started later. The copy that dup2 puts on descriptor 1 does not inherit the flag, so the
    // server's stdout survives the exec.
    if (::pipe2(out, O_CLOEXEC) != 0)
        return fail(u"no pipe for the server"_s);
    // Taken before the fork so that the child has something to compare its getppid() with.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(out[0]);
        ::close(out[1]);
        return fail(u"fork failed"_s);
    }
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM); // no server outlives a crashed test
        // The death signal covers only a parent that dies after the prctl call. If the parent was
        // gone before it, the child has a new parent by now and would wait for a signal that never
        // comes, so it leaves at once. _exit skips the exit handlers and buffered output copied
        // from the test process.
        if (::getppid() != parent)
            ::_exit(127);
        // Opened without close-on-exec, as plain descriptors to be copied onto 0 and 2. A failure
        // ends the child with 127, which the parent notices as the end of the pipe before a port
        // was printed.
        const int err = ::open(logFile.constData(), O_WRONLY | O_TRUNC);
        const int in = ::open("/dev/null", O_RDONLY);
        if (err < 0 || in < 0)
            ::_exit(127);
        ::dup2(in, 0);
        ::dup2(out[1], 1);
        ::dup2(err, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);

    // The server prints "... port N" once it listens; the number counts once a character follows
    // it, so a line read in parts is not taken for a shorter port.
    static const QRegularExpression portLine(u"port (\\d+)\\D"_s);
    // Collects the output over several reads. If "port 41" comes first and "234" with a line end
    // next, the first read gives no match because nothing follows the digits, and the second gives
    // 41234.
    QByteArray printed;
    quint16 port = 0;
    const auto deadline = Clock::now() + kStartWait;
    while (port == 0 && Clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Waits for the rest of the budget, but at least 1 ms, so a remainder that rounds to 0
        // does not turn the loop into a busy one. A timeout or an interrupted poll goes back to
        // the loop condition, which checks the deadline.
        if (::poll(&p, 1, int(std::max<qint64>(1, left.count()))) <= 0)
            continue;
        char buffer[512];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break; // the server ended before it listened
        printed.append(buffer, n);
        const auto m = portLine.match(QString::fromUtf8(printed));
        if (m.hasMatch())
            port = quint16(m.captured(1).toUInt());
    }
    // The read end stays open as long as the server runs: Python writes a printed line's text and
    // its "\n" separately, and a write to a pipe nobody holds open raises BrokenPipeError, which
    // ends the server just after it started. Nothing else comes on stdout, so it never fills.
    auto server = std::unique_ptr<LocalServer>(new LocalServer(scheme, pid, port, out[0], logPath));
    // Port 0 stands for each way the start can fail: the exec failed, the script ended early, or
    // the deadline passed. The server object exists already, so its stop() can reap the child,
    // close the pipe and remove the log.
    if (port == 0) {
        // Read before stop(), which deletes the log.
        const QString why = logTail(logPath);
        server->stop();
        return fail(u"the %1 server did not start: %2"_s.arg(scheme, why));
    }
    // Runs on the same deadline as the wait for the port, so a slow start leaves less time here,
    // though at least one attempt is made.
    while (!acceptsConnection(port)) {
        if (Clock::now() >= deadline) {
            server->stop();
            return fail(u"the %1 server does not accept connections"_s.arg(scheme));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return server;
}

// The script text and the folder go as separate arguments straight to execv; no shell is involved,
// so spaces or quotes in the folder's name need no escaping.
std::unique_ptr<LocalServer> LocalServer::startHttp(const QString& folder, QString* error) {
    return start(u"http"_s, {u"-c"_s, QString::fromUtf8(kHttpScript), folder}, error);
}

// One user who is not read-only and has no permission string of their own, so the full set of
// rights applies; everything else keeps the defaults of FtpOptions.
std::unique_ptr<LocalServer> LocalServer::startFtp(const QString& root, const QString& user,
                                                   const QString& password, QString* error) {
    FtpOptions options;
    options.users.append({user, password, false});
    return startFtp(root, options, error);
}

// Packs the options into the argument order the FTP script reads: root and users, six plain
// values, then any number of "name=value" pairs. The positions are fixed on both sides, so a new
// plain value has to be added here and in the script at the same place, while a new pair can go
// anywhere after them.
std::unique_ptr<LocalServer> LocalServer::startFtp(const QString& root, const FtpOptions& options,
                                                   QString* error) {
    QStringList users;
    for (const FtpUser& u : options.users) {
        // An explicit permission string wins over readOnly. In pyftpdlib's letters "elr" allows
        // changing folder, listing and downloading; the longer set adds appending, deleting,
        // renaming, making folders, storing, and changing modes and times.
        const QString perm = !u.perm.isEmpty() ? u.perm : u.readOnly ? u"elr"_s : u"elradfmwMT"_s;
        QStringList folders;
        // The script splits each entry at its last "=", so a folder name may contain that sign,
        // but not "|" or a tab, which separate entries and fields.
        for (const auto& [folder, folderPerm] : u.folderPerms)
            folders.append(folder + u'=' + folderPerm);
        // The script unpacks exactly four fields from each line, so a tab or line break in a name
        // or password would stop it at its start. A user without folder rights still gets the
        // fourth field, empty, and the script skips it.
        users.append(QStringList{u.name, u.password, perm, folders.join(u'|')}.join(u'\t'));
    }
    // The two byte limits go as plain numbers. A cutAfter of 0 or more cuts each data connection
    // after that many bytes; a negative one turns the cut off.
    const QStringList arguments{u"-c"_s,
                                QString::fromUtf8(kFtpScript),
                                root,
                                users.join(u'\n'),
                                QString::number(options.bytesPerSecond),
                                QString::number(options.cutAfter),
                                options.utf8Names ? u"utf-8"_s : u"gbk"_s,
                                options.noRenameOver ? u"1"_s : u"0"_s,
                                options.noSize ? u"1"_s : u"0"_s,
                                QString::number(options.slowAfterChangeMs)};
    // The script splits each pair at the first "=", so a path may contain that sign itself. A pair
    // that is not sent falls back to the script's default, which leaves the fault or the file off.
    QStringList faults = options.faults.arguments();
    if (!options.faultFile.isEmpty())
        faults.append(u"fault_file="_s + options.faultFile);
    if (!options.commandLog.isEmpty())
        faults.append(u"command_log="_s + options.commandLog);
    // Moments are recorded only when both the watched path and the fault file are set, since the
    // record is written beside the fault file. The script looks at every readable file in the
    // watched path's folder, not at that one alone.
    if (!options.watch.isEmpty())
        faults.append(u"watch="_s + options.watch);
    return start(u"ftp"_s, arguments + faults, error);
}

// Gives the word the FTP script compares with in a fault row. The two lists are tied only by these
// strings, so a new kind needs a case here and its handling in the script.
QString LocalServer::faultKindName(FtpFaultKind kind) {
    switch (kind) {
    // The refusals, this one and the other 550 and 502 replies, are sent in the command's place:
    // the command is not carried out at all.
    case FtpFaultKind::Refused450:
        return u"refused450"_s;
    case FtpFaultKind::Bare550:
        return u"bare550"_s;
    // The inner lines of this reply contain 200 and 226, so a client that takes its code from any
    // line but the last would read the refusal as a success.
    case FtpFaultKind::MultiLine550:
        return u"multiline550"_s;
    // The command is carried out, but the connection closes instead of giving its final reply. The
    // client cannot tell from this whether the change happened.
    case FtpFaultKind::Dropped:
        return u"drop"_s;
    // A transfer stops at 1000 bytes and both connections go without a reply; an upload leaves
    // those 1000 bytes in the file. A transfer that ends before its 1000th byte completes as
    // usual.
    case FtpFaultKind::Cut:
        return u"cut"_s;
    // Like the plain cut, but afterwards the server closes new connections before their greeting
    // and open ones at their next command, until the fault file changes.
    case FtpFaultKind::CutDown:
        return u"cutdown"_s;
    // The transfer is short yet reported with 226. A download stops after 1000 bytes; an upload
    // keeps the smaller of 1000 and half of what came, so 5000 bytes leave 1000 and 600 leave 300.
    case FtpFaultKind::Early226:
        return u"early226"_s;
    // The command is not carried out and the connection stays open without another answer.
    // SilentAfter differs in that the command is carried out first and only its final reply is
    // withheld.
    case FtpFaultKind::Silent:
        return u"silent"_s;
    case FtpFaultKind::SilentAfter:
        return u"silentafter"_s;
    case FtpFaultKind::Size550:
        return u"size550"_s;
    case FtpFaultKind::Size502:
        return u"size502"_s;
    // The command still gets its final reply; after that, commands on any connection go unanswered
    // until the fault file changes. CutStopped reaches the same state by way of a cut transfer.
    case FtpFaultKind::Stopped:
        return u"stopped"_s;
    case FtpFaultKind::CutStopped:
        return u"cutstopped"_s;
    // The listing's data is empty and the reply is an ordinary 226, so nothing shows the client
    // that names are missing. ListFailed sends the same empty data but says in the text of its 226
    // that the folder could not be opened.
    case FtpFaultKind::ListEmpty:
        return u"listempty"_s;
    // Leaves out the names that match the fault's names pattern; an empty pattern counts as "*"
    // and drops them all.
    case FtpFaultKind::ListOmit:
        return u"listomit"_s;
    // Sends the first half of the listing's bytes, so the last line may end in the middle of a
    // name.
    case FtpFaultKind::ListCut:
        return u"listcut"_s;
    case FtpFaultKind::ListFailed:
        return u"listfailed"_s;
    // The command waits, neither carried out nor answered, until releaseHeld names its user or the
    // fault file changes. Other connections are served meanwhile, which lets a test place one
    // client's step between two of another's.
    case FtpFaultKind::Hold:
        return u"hold"_s;
    }
    // Reached only by a value that matches none of the cases above.
    return {};
}

// Changes the environment of the whole process, and children started later inherit it. It has to
// run before a client reads these variables, or requests to the loopback servers may be sent to a
// proxy.
void LocalServer::ignoreProxies() {
    for (const char* v : {"ftp_proxy", "FTP_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(v);
}

// Replaces the whole set of faults and folder rights; nothing carries over from the previous call.
// The server reads the file again before each command, so a change needs no restart. Two empty
// lists clear everything, and like any change they also end a stop or a network that is down and
// release held commands. When false is returned the earlier fault file is still in force.
bool LocalServer::setFtpFaults(const QString& faultFile, const QList<FtpFault>& faults,
                               const QList<FolderRights>& folders) {
    // A line of its own that differs each time: the server starts counting anew even where the
    // faults are the same as before.
    static int generation = 0;
    // The script skips lines that begin with "#" when it collects the rows, yet compares the whole
    // text to notice a change, so the number alone is enough to make a repeated set count as new.
    QByteArray text = "# " + QByteArray::number(++generation) + '\n';
    // Six fields in the order the script unpacks them, none of which may hold a tab or a line
    // break. For example STOR, *.part, 2, cut and two empty fields strike the second STOR of a
    // name ending in .part, whoever sends it. Occurrence 0 strikes each time.
    for (const FtpFault& f : faults)
        text += QStringList{f.command, f.namePattern, QString::number(f.occurrence), faultKindName(f.kind),
                            f.user,    f.names}
                    .join(u'\t')
                    .toUtf8() +
                '\n';
    // These rights apply to every user and replace whatever a user had for that folder. The script
    // goes back to the users' original rights at the next change before it applies the new rows.
    for (const FolderRights& r : folders)
        text +=
            QStringList{u"@folder"_s, r.folder, r.perm, r.asVsftpd ? u"1"_s : u"0"_s}.join(u'\t').toUtf8() +
            '\n';
    // Written whole under another name first: the server never reads half a file.
    const QString next = faultFile + u".next"_s;
    QFile out(next);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size())
        return false;
    // Flushes the buffered bytes to the file. Renaming before this could show the server an
    // incomplete text.
    out.close();
    // The POSIX rename replaces an existing target in one step, whereas QFile::rename refuses when
    // the target exists.
    return ::rename(QFile::encodeName(next).constData(), QFile::encodeName(faultFile).constData()) == 0;
}

// Starts at a byte offset, which should be the start of a line, such as the file's size noted
// before the action under test. The offset is passed by value, so the caller keeps track of it. A
// file that cannot be opened gives an empty list, the same as a log without commands.
QList<LocalServer::FtpCommand> LocalServer::readCommandLog(const QString& path, qint64 from) {
    QFile f(path);
    QList<FtpCommand> out;
    if (!f.open(QIODevice::ReadOnly) || !f.seek(from))
        return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        // Splitting leaves an empty piece after the last line end.
        if (line.isEmpty())
            continue;
        // The argument may hold a tab; the user and the number hold none.
        QList<QByteArray> fields = line.split('\t');
        // Taken apart from both ends. With the fields STOR, a, b.txt, anna and 17, the command
        // comes off the front, 17 and anna off the back, and what is left is joined again to an
        // argument holding a tab.
        FtpCommand c;
        c.command = QString::fromUtf8(fields.takeFirst());
        // Argument, user and number must all be there after the command. In a shorter line the
        // rest counts as the argument, and seq and user keep their defaults.
        if (fields.size() >= 3) {
            c.seq = fields.takeLast().toLongLong();
            c.user = QString::fromUtf8(fields.takeLast());
        }
        c.argument = QString::fromUtf8(fields.join('\t'));
        out.append(c);
    }
    return out;
}

namespace {

// The bytes of the file from *from on, up to its last complete line; *from is moved past them.
QByteArray completeLines(const QString& path, qint64* from) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(*from))
        return {};
    QByteArray bytes = f.readAll();
    // Without a line end lastIndexOf gives -1, so everything is dropped and *from stays where it
    // is. With "ab", a line end and "cd", the index is 2, three bytes are kept, and "cd" is read
    // again by a later call once its line is complete.
    bytes.truncate(bytes.lastIndexOf('\n') + 1);
    *from += bytes.size();
    return bytes;
}

// The complete lines from *from on, their tabs as spaces.
QStringList spacedLines(const QString& path, qint64* from) {
    QStringList out;
    for (const QByteArray& line : completeLines(path, from).split('\n'))
        if (!line.isEmpty())
            out.append(QString::fromUtf8(line).replace(u'\t', u' '));
    return out;
}

} // namespace

// Repeated calls with the same *from return only the moments added in between. Each moment
// describes the whole watched folder at that time, not just the file that changed, and the server
// writes one only when the state differs from the last.
QList<LocalServer::FtpMoment> LocalServer::readMoments(const QString& faultFile, qint64* from) {
    QList<FtpMoment> out;
    for (const QByteArray& line : completeLines(faultFile + u".moments"_s, from).split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        // Covers the empty piece after the last line end as well as a line that is not a JSON
        // object.
        if (o.isEmpty())
            continue;
        FtpMoment m;
        m.at = o.value(u"at"_s).toString();
        // Comes from the same counter as the numbers in the command log, so a moment can be placed
        // among the commands of all connections; -1 marks a moment without a number.
        m.seq = o.value(u"seq"_s).toInteger(-1);
        const QJsonObject files = o.value(u"files"_s).toObject();
        // The keys are what follows the watched name. With a watched file a.ini, the key is empty
        // for a.ini itself, ".old" for a.ini.old, and "?b.txt" for a file whose name does not
        // begin with a.ini.
        for (auto it = files.begin(); it != files.end(); ++it) {
            const QJsonArray a = it.value().toArray();
            FtpMoment::File file;
            // The first element decides how many follow: whole has a generation and a digest, cut
            // only a generation, and unsealed only a digest.
            const QString kind = a.at(0).toString();
            if (kind == u"whole"_s) {
                file.kind = FtpMoment::File::Kind::Whole;
                file.generation = a.at(1).toInteger();
                file.sha256 = a.at(2).toString().toLatin1();
            } else if (kind == u"cut"_s) {
                // The seal line could be read but the bytes after it do not match it in length or
                // digest, so there is no digest to report.
                file.kind = FtpMoment::File::Kind::Cut;
                file.generation = a.at(1).toInteger();
            } else {
                // The digest sits at index 1 here because an unsealed file has no generation, and
                // it covers the entire file. For a whole file it covers only the bytes after the
                // seal line.
                file.sha256 = a.at(1).toString().toLatin1();
            }
            m.files.append({it.key(), file});
        }
        out.append(m);
    }
    return out;
}

// Each line reads user, command, file name, for example "anna STOR a.txt". The server writes it
// before it starts to wait, so once a test sees the line, the command is held and has not been
// carried out.
QStringList LocalServer::readHeld(const QString& faultFile, qint64* from) {
    return spacedLines(faultFile + u".held"_s, from);
}

// The file's existence is the signal; nothing is written into it. The server looks for it every 5
// ms, removes it and carries the command out, so true means only that the signal was given. A
// release file created before its user's command is held lets that command through at the first
// look.
bool LocalServer::releaseHeld(const QString& faultFile, const QString& user) {
    QFile release(faultFile + u".release."_s + user);
    return release.open(QIODevice::WriteOnly);
}

// Each line reads command, file name, kind, user, an order different from that of readHeld. A test
// can confirm by it that a fault really struck and did not just fail to match.
QStringList LocalServer::readFired(const QString& faultFile, qint64* from) {
    return spacedLines(faultFile + u".fired"_s, from);
}

// Turns the fixed faults, those given once at the server's start, into the script's "name=value"
// pairs. A fault that is off adds nothing, and the script tells by the missing name that it is
// off.
QStringList LocalServer::FtpFaults::arguments() const {
    QStringList out;
    // A negative count sends no "_times" pair, and the script then takes -1, which means every
    // time. A count of 2 makes the fault strike twice and then lets the commands through.
    const auto add = [&out](const char* name, qint64 value, int times = -1) {
        out.append(u"%1=%2"_s.arg(QLatin1StringView(name)).arg(value));
        if (times >= 0)
            out.append(u"%1_times=%2"_s.arg(QLatin1StringView(name)).arg(times));
    };
    // Off is a negative number because 0 is a real value: the store is cut before it keeps a
    // single byte.
    if (cutStoreOnName >= 0)
        add("cut_store_on_name", cutStoreOnName, cutStoreOnNameTimes);
    // Here the count itself is the switch: 0 is off, a negative number means every time, and n
    // means the first n times. The value 1 only makes the name present, which is all the script
    // checks.
    if (shortStoreOnName != 0)
        add("short_store_on_name", 1, shortStoreOnName);
    if (shortStorePart != 0)
        add("short_store_part", 1, shortStorePart);
    if (dropAfterStoreOnName != 0)
        add("drop_after_store_on_name", 1, dropAfterStoreOnName);
    // Strikes the first matching rename only, so a later attempt at the same rename is answered
    // normally. The script matches the end of the target path, so a bare file name is enough.
    if (!silentAfterRenameTo.isEmpty()) {
        out.append(u"silent_after_rename_to="_s + silentAfterRenameTo);
        out.append(u"silent_after_rename_to_times=1"_s);
    }
    if (!dropAfterRenameTo.isEmpty()) {
        out.append(u"drop_after_rename_to="_s + dropAfterRenameTo);
        out.append(u"drop_after_rename_to_times=1"_s);
    }
    if (refuseRenameBack != 0)
        add("refuse_rename_back", 1, refuseRenameBack);
    // The script sleeps inside the server's single event loop, so this delay and the rename delay
    // hold up the other connections too.
    if (loginDelayMs > 0)
        add("login_delay_ms", loginDelayMs);
    if (renameDelayMs > 0)
        add("rename_delay_ms", renameDelayMs);
    // Needs no count, because the server process is gone after the first time.
    if (!exitAfterRenameTo.isEmpty())
        out.append(u"exit_after_rename_to="_s + exitAfterRenameTo);
    // As with the cut store, 0 is a real value, so only a negative number turns this off.
    if (exitDuringStoreOnName >= 0)
        add("exit_during_store_on_name", exitDuringStoreOnName);
    return out;
}

LocalServer::~LocalServer() {
    stop();
}

// Gives an empty text after stop(), which removes the log and forgets its path.
QString LocalServer::logEnd() const {
    return logTail(logPath_);
}

// Ends with the port and no slash, so the caller's path has to bring its own.
QString LocalServer::baseUrl() const {
    return u"%1://127.0.0.1:%2"_s.arg(scheme_).arg(port_);
}

// May be called more than once, and the destructor calls it again: each resource is marked as gone
// when it is given up. The order matters. The process ends first, while its output pipe is still
// open and its log can still be read; then the pipe is closed, and the log goes last.
void LocalServer::stop() {
    if (pid_ > 0) {
        // A server that ended before it was asked to is a fault of its own: say why it ended.
        int status = 0;
        // This look also reaps a child that has already ended, so its pid must not be signalled
        // afterwards, and endProcess is left to the other branch. A server that was told by an
        // exit fault to leave comes through here too and is reported with exit status 0.
        if (::waitpid(pid_t(pid_), &status, WNOHANG) == pid_t(pid_)) {
            std::fprintf(stderr, "The %s server (process %lld) ended by itself (%s %d):\n%s\n",
                         scheme_.toUtf8().constData(), static_cast<long long>(pid_),
                         WIFSIGNALED(status) ? "signal" : "exit status",
                         WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status),
                         logTail(logPath_).toUtf8().constData());
        } else {
            endProcess(pid_t(pid_));
        }
        pid_ = 0;
    }
    if (outFd_ >= 0) {
        ::close(outFd_);
        outFd_ = -1;
    }
    if (!logPath_.isEmpty()) {
        QFile::remove(logPath_);
        logPath_.clear();
    }
}

// The kernel completes connections to a listening socket by itself, up to the backlog, and nothing
// here ever accepts one. A client therefore connects and then waits for a greeting that does not
// come, which lets its timeouts be tested.
SilentPort::SilentPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    // The port in sa is still 0, so bind lets the system choose a free one, and getsockname reads
    // back which it was. If any of the three steps fails, the descriptor is closed and fd_ becomes
    // -1, which the destructor checks.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    port_ = ntohs(sa.sin_port);
}

SilentPort::~SilentPort() {
    if (fd_ >= 0)
        ::close(fd_);
}

quint16 closedPort() {
    // Bound and never listened on: nothing accepts there while it is held, and right after it is
    // closed the port stays unused for a while.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 1 serves as the fallback when no socket can be made or bound; ordinarily nothing
    // listens there.
    if (fd < 0)
        return 1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    quint16 port = 1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
        port = ntohs(sa.sin_port);
    ::close(fd);
    return port;
}

// Gives the exit status, 0 to 255, of a child that ended normally, -1 when a signal ended it or
// waitpid failed, and -2 when it was still running at the timeout and had to be killed. The child
// is reaped in each of these cases except a failed wait, so the pid must not be waited for again.
int waitForChildExit(qint64 pid, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    int status = 0;
    pid_t ended = 0;
    // The child is looked at before the clock, so a timeout of 0 still picks up one that has
    // already ended.
    while ((ended = ::waitpid(pid_t(pid), &status, WNOHANG)) == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended == 0) {
        ::kill(pid_t(pid), SIGKILL);
        ::waitpid(pid_t(pid), nullptr, 0);
        return -2;
    }
    // A failed wait gives -1 in ended, which differs from the pid, so status is read only when
    // waitpid has filled it in.
    return ended == pid_t(pid) && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Has to be built before the fork, so that parent and child share the pipe: the child calls tell()
// and the parent calls wait(). If no pipe can be made, both ends are -1 and the destructor has
// nothing to close.
EndTimer::EndTimer() {
    if (::pipe(fds_) != 0)
        fds_[0] = fds_[1] = -1;
}

EndTimer::~EndTimer() {
    for (int fd : fds_)
        if (fd >= 0)
            ::close(fd);
}

// Sends the raw count of the steady clock, which on Linux is the same clock for all processes, so
// the parent can subtract it from its own time. The first call sets the moment that is measured
// from; later ones become marks.
void EndTimer::tell() {
    const auto at = std::chrono::steady_clock::now().time_since_epoch().count();
    // So few bytes go into a pipe whole or not at all. A child that cannot tell its moment ends
    // with status 4, without exit handlers.
    if (::write(fds_[1], &at, sizeof at) != sizeof at)
        ::_exit(4);
}

// For the parent, once, after the fork. tellWait limits the time until the first moment arrives
// and endWait the time from then until the child is gone. The child is reaped or killed in here,
// so the caller must not wait for it as well.
EndTimer::Result EndTimer::wait(qint64 pid, std::chrono::milliseconds tellWait,
                                std::chrono::milliseconds endWait) {
    ::close(std::exchange(fds_[1], -1)); // the child's end: a child gone untold reads as the end
    Result r;
    std::chrono::steady_clock::rep at = 0;
    pollfd word{fds_[0], POLLIN, 0};
    // poll also returns when the last write end closes. The read then gives 0 bytes and told stays
    // false, so a child that ends without a word is noticed at once and not after the full
    // tellWait.
    r.told = ::poll(&word, 1, int(tellWait.count())) == 1 && ::read(fds_[0], &at, sizeof at) == sizeof at;
    if (!r.told) {
        r.status = waitForChildExit(pid, std::chrono::milliseconds(0)); // ended, or killed now
        return r;
    }
    r.status = waitForChildExit(pid, endWait);
    const auto moment = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(at));
    // Runs from the child's first tell() to the time its end was noticed, so the 10 ms steps of
    // waitForChildExit can add a little. For a child killed at the limit the status is -2 and this
    // is at least about endWait.
    r.took = std::chrono::steady_clock::now() - moment;
    // The later moments it told before it ended (its end closed the pipe).
    std::chrono::steady_clock::rep later = 0;
    // Reads until the pipe is empty and closed, which works only after the child is gone and while
    // no other process holds the write end. Moments told at 100, 130 and 190 ms give marks of 30
    // and 90 ms.
    while (::read(fds_[0], &later, sizeof later) == sizeof later)
        r.marks.push_back(std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(later)) -
                          moment);
    return r;
}

} // namespace testsupport
