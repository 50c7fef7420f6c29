#!/usr/bin/env python3
"""orvosql at a terminal, driven through a pseudo-terminal:
    terminal_test.py ORVOSQL ORVOSAMPLE
Ctrl-C cancels a running statement and the session goes on; Ctrl-C at the
prompt clears the line; a line of comments starts no statement; Ctrl-D with
half a statement says it was dropped; the history survives every way out.
Every step waits for the output it needs (no fixed sleeps), up to a generous
time limit, so a loaded machine only makes it slower; nothing is typed before
the prompt that is to read it shows (typed ahead, a Ctrl-D can be lost while
the terminal is between the editor's modes)."""
import fcntl, os, pty, re, select, signal, struct, subprocess, sys, tempfile, termios, time

orvosql, orvosample = sys.argv[1], sys.argv[2]
LIMIT = float(os.environ.get("ORVO_TERMINAL_LIMIT", "120"))  # seconds any one expected output may take
failures = []
work = tempfile.mkdtemp()
home = os.path.join(work, "home")
os.mkdir(home)
env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
subprocess.run([orvosample, os.path.join(work, "db")], check=True, env=env, stdout=subprocess.DEVNULL)
conn = "INI=%s;DATE=2" % os.path.join(work, "db")
subprocess.run([orvosql, conn], stdin=open(os.path.join(work, "db", "load.sql")), check=True,
               env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
env.update(HOME=home, TERM="xterm")
# A statement that runs until it is cancelled, reading the LINC table over and over.
ENDLESS = ("WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) "
           "SELECT count(*) FROM r, SALES.CUSTOMER;\n")


class Terminal:
    def __init__(self):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execve(orvosql, [orvosql, conn], env)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 40, 200, 0, 0))
        self.seen = b""
        self.mark = 0  # expect looks past this point

    def send(self, text, at_prompt=True):
        """Types text; at a prompt only once the line editor has the terminal
        (keys typed before would meet the terminal's own line handling, which
        echoes them and takes Ctrl-D as the end of a line)."""
        until = time.time() + LIMIT
        while at_prompt and termios.tcgetattr(self.fd)[3] & termios.ICANON and time.time() < until:
            time.sleep(0.01)
        os.write(self.fd, text.encode())

    def read(self, until):
        ready, _, _ = select.select([self.fd], [], [], max(0.0, until - time.time()))
        if not ready:
            return False
        try:
            chunk = os.read(self.fd, 4096)
        except OSError:
            chunk = b""
        self.seen += chunk
        return bool(chunk)

    def expect(self, pattern, what, limit=None):
        """Waits for pattern after the mark; moves the mark past it. With what
        None a miss is no failure."""
        until = time.time() + (LIMIT if limit is None else limit)
        regex = re.compile(pattern.encode(), re.DOTALL)
        while True:
            found = regex.search(self.seen, self.mark)
            if found:
                self.mark = found.end()
                return True
            if time.time() >= until or not self.read(until):
                if what is not None:
                    failures.append("%s: no %r in %r" % (what, pattern, self.seen[self.mark:][-600:]))
                    print("FAILED:", failures[-1], flush=True)
                return False

    def clear_line(self, what):
        """Ctrl-C at the prompt, until the prompt comes back. A press that lands
        while the line editor is busy rather than reading takes effect at the
        next press, so it is pressed again after a while."""
        until = time.time() + LIMIT
        while time.time() < until:
            self.send("\x03")
            if self.expect(PROMPT, None, limit=3):
                return True
        return self.expect(PROMPT, what, limit=0)

    def status(self):
        until = time.time() + LIMIT
        while self.read(until):
            pass
        # The terminal closes as the process ends, a moment before it can be waited for.
        done, status = os.waitpid(self.pid, os.WNOHANG)
        while done == 0 and time.time() < until:
            time.sleep(0.05)
            done, status = os.waitpid(self.pid, os.WNOHANG)
        if done == 0:
            failures.append("orvosql did not end: %r" % self.seen[-600:])
            os.kill(self.pid, signal.SIGKILL)
            _, status = os.waitpid(self.pid, 0)
        return status


def history():
    try:
        with open(os.path.join(home, ".orvosql_history"), encoding="utf-8", errors="replace") as f:
            return f.read().replace("\\040", " ")
    except OSError:
        return ""


PROMPT = r"orvosql> $"
t = Terminal()
t.expect(r"SALES, STOCK attached", "banner")
t.expect(r"\.help", "banner names .help")
t.expect(PROMPT, "first prompt")

# A comment alone starts no statement: the next prompt is the first-line one.
t.send("-- only a note\n")
t.expect(r"only a note\r\n" + PROMPT, "a comment line gives the main prompt again")

# Ctrl-C at the prompt clears the line (and a half-typed statement).
t.send("SELECT 'lost',\n")
t.expect(r"\.\.\.> $", "continuation prompt")
t.send("'half'")
t.expect(r"'half'$", "echo of the half-typed line")
t.clear_line("prompt after Ctrl-C")
t.send("SELECT 'kept';\n")
# Had the line stayed, the statement would fail or show more than one column.
t.expect(r"kept';\r\n[^\r\n]*\r\n│ 'kept' │\r\n[^\r\n]*\r\n│ kept   │\r\n.*" + PROMPT,
         "Ctrl-C at the prompt cleared what was typed")

# Ctrl-C cancels a running statement; the progress line says how.
t.send(ENDLESS)
t.expect(r"Ctrl-C cancels", "progress line names the cancel key")
t.send("\x03", at_prompt=False)
t.expect(r"interrupted", "cancelled statement says interrupted")
t.expect(PROMPT, "prompt after a cancelled statement")
# The cancelled scan let go of the table: another program changes a row and
# this session reads it.
change = subprocess.run([orvosql, conn, "UPDATE STOCK.ITEM SET ONHAND = 4321 WHERE CODE = 'CY-0900'"],
                        env=env, capture_output=True, text=True)
if change.returncode != 0:
    failures.append("update after the cancelled scan: " + change.stderr)
t.send("SELECT ONHAND FROM STOCK.ITEM WHERE CODE = 'CY-0900';\n")
t.expect(r"4321.*" + PROMPT, "session goes on after the cancelled statement")

# Ctrl-D with half a statement: dropped, and said so; a clean end.
t.send("SELECT 'unfinished'\n")
t.expect(r"\.\.\.> $", "continuation prompt before Ctrl-D")
t.send("\x04")
t.expect(r"unfinished statement was dropped", "Ctrl-D with half a statement")
status = t.status()
if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
    failures.append("Ctrl-D ended with status %r" % status)
for entry in ("-- only a note", "SELECT 'kept';", "SELECT count(*) FROM r, SALES.CUSTOMER;"):
    if entry in history() and entry.startswith("--"):
        failures.append("a comment line went into the history")
    elif entry not in history() and not entry.startswith("--"):
        failures.append("history after Ctrl-D lacks %r: %r" % (entry, history()))

# The history survives a closed terminal (SIGHUP) and .quit, and comes back.
t = Terminal()
t.expect(PROMPT, "second session")
t.send("SELECT 'before the hangup';\n")
t.expect(r"before the hangup.*\r\n.*" + PROMPT, "statement before the hangup")
os.kill(t.pid, signal.SIGHUP)
t.status()
if "SELECT 'before the hangup';" not in history():
    failures.append("history after a hangup: %r" % history())
t = Terminal()
t.expect(PROMPT, "third session")
t.send("\x1b[A")  # up arrow: the last statement of the session before
t.expect(r"before the hangup';", "history comes back at the next start")
t.clear_line("prompt after clearing the recalled line")
t.send(".quit\n")
status = t.status()
if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
    failures.append(".quit ended with status %r" % status)

subprocess.run(["rm", "-rf", work])
for f in failures:
    print("FAILED:", f)
sys.exit(1 if failures else 0)
