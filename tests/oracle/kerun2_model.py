#!/usr/bin/env python3
"""Independent reference model of the kerun2 modelling engine.

run_engine(deck_bytes) takes the bytes of "ftn2" and returns the bytes the
engine must leave in "ftn6" and "ftn3", its standard output and its exit
status.  Standard error is not modelled.  All reals are Python floats
(IEEE doubles); every sum runs in increasing index from 0.0 and every
single-precision rounding goes through fl32().  Written only from the
description of the engine, independently of the C++ sources.
"""

import math
import re
import struct

CRLF = b"\r\n"
STOP_LINE = b"Stop - Program terminated.\r\n"

# single-precision constants widened to 64 bits
TOL = 0.0010000000474974513        # 0.001f, lsqfit tolerance
MARGIN = 9.999999747378752e-05     # 1e-4f, improvement margin of rowstop
EPS15 = 1.0000000036274937e-15     # 1e-15f, subtrahend of the half range
TINY32 = 2.0 ** -126               # smallest normal single-precision magnitude


class EngineExit(Exception):
    """The run ends at once with this exit status (1 input/output, 3 overflow)."""

    def __init__(self, status, why=""):
        super().__init__(why)
        self.status = status
        self.why = why


def fl32(v):
    """Round to single precision: nearest, ties to even; below 2^-126 -> +0.0;
    a magnitude that rounds to 2^128 or more (infinities too) is fatal."""
    if v != v:
        return v
    if abs(v) < TINY32:
        return 0.0
    why = "floating-point overflow: %.16e cannot be rounded to single precision" % v
    if math.isinf(v):
        raise EngineExit(3, why)
    try:
        f = struct.unpack("<f", struct.pack("<f", v))[0]
    except OverflowError:
        raise EngineExit(3, why)
    if math.isinf(f):
        raise EngineExit(3, why)
    return f


# ---------------------------------------------------------------------------
# Field notation: line descriptions, their walker, output and input editing
# ---------------------------------------------------------------------------

_DATA = "IGEFA"
_parsed = {}


def parse_desc(desc):
    """Parse "(...)" into a list of items:
    ('T', bytes) text, ('X', n), ('/',), ('I', w), ('G'|'E'|'F', w, d),
    ('A', w or None), ('GRP', k, items).  kI etc. expand inline (no group)."""
    if desc in _parsed:
        return _parsed[desc]
    s = desc
    pos = 0

    def number():
        nonlocal pos
        st = pos
        while pos < len(s) and s[pos].isdigit():
            pos += 1
        return int(s[st:pos]) if pos > st else None

    def parse_list():
        nonlocal pos
        assert s[pos] == "("
        pos += 1
        items = []
        while True:
            while s[pos] == " ":
                pos += 1
            c = s[pos]
            if c == ")":
                pos += 1
                return items
            if c == ",":
                pos += 1
                continue
            if c == "'":
                end = s.index("'", pos + 1)
                items.append(("T", s[pos + 1:end].encode("cp866")))
                pos = end + 1
                continue
            if c == "/":
                items.append(("/",))
                pos += 1
                continue
            k = number()
            c = s[pos]
            if c == "(":
                items.append(("GRP", 1 if k is None else k, parse_list()))
                continue
            pos += 1
            if c == "X":
                items.append(("X", k))
                continue
            w = number()
            if c in "GEF":
                assert s[pos] == "."
                pos += 1
                d = number()
                item = (c, w, d)
            elif c == "I":
                item = ("I", w)
            elif c == "A":
                item = ("A", w)
            else:
                raise ValueError("bad description " + desc)
            items.extend([item] * (1 if k is None else k))

    items = parse_list()
    _parsed[desc] = items
    return items


def _has_data(items):
    for it in items:
        if it[0] == "GRP":
            if _has_data(it[2]):
                return True
        elif it[0] in _DATA:
            return True
    return False


class _ListDone(Exception):
    pass


def _walk(items, io):
    for it in items:
        kind = it[0]
        if kind == "GRP":
            for _ in range(it[1]):
                _walk(it[2], io)
        elif kind in _DATA:
            if not io.more():
                raise _ListDone()
            io.data(it)
        elif kind == "T":
            io.text(it[1])
        elif kind == "X":
            io.skip(it[1])
        else:
            io.slash()


def run_statement(desc, io):
    items = parse_desc(desc)
    io.begin()
    try:
        _walk(items, io)
        if _has_data(items):
            groups = [it for it in items if it[0] == "GRP"]
            rev = [groups[-1]] if groups else items
            while io.more():
                io.slash()
                _walk(rev, io)
    except _ListDone:
        pass
    io.end()


def split_digits(v):
    """16-significant-digit string and exponent e with |v| = 0.d1d2... * 10^e."""
    if v == 0.0:
        return "0" * 16, 0
    mant, ex = ("%.15e" % abs(v)).split("e")
    return mant.replace(".", ""), int(ex) + 1


def round_half_up(digs, e, d):
    """Round the digit string to d digits, half up, carrying leftwards."""
    if d >= len(digs):
        return digs + "0" * (d - len(digs)), e
    kept = list(digs[:d])
    if digs[d] >= "5":
        i = d - 1
        while i >= 0:
            if kept[i] == "9":
                kept[i] = "0"
                i -= 1
            else:
                kept[i] = chr(ord(kept[i]) + 1)
                break
        if i < 0:
            kept = ["1"] + ["0"] * (d - 1)
            e += 1
    return "".join(kept), e


def _fit(text, w):
    if len(text) > w:
        return "*" * w
    return " " * (w - len(text)) + text


def edit_e(sign, digs, e, d):
    rd, e2 = round_half_up(digs, e, d)
    es = "-" if e2 < 0 else "+"
    if abs(e2) > 99:
        ex = es + "%03d" % abs(e2)
    else:
        ex = "E" + es + "%02d" % abs(e2)
    return sign + "." + rd + ex


def edit_real(kind, v, w, d):
    if math.isnan(v):
        return _fit("NaN", w)
    if math.isinf(v):
        return _fit("Inf" if v > 0 else "-Inf", w)
    sign = "-" if v < 0 else ""
    digs, e = split_digits(v)
    if kind == "G" and 0 <= e <= d:
        rd, e2 = round_half_up(digs, e, d)
        nint = e2
        nfrac = max(d - e2, 0)
        full = rd + "0" * max(0, nint + nfrac - len(rd))
        text = sign + full[:nint] + "." + full[nint:nint + nfrac] + "    "
    elif kind in "GE":
        text = edit_e(sign, digs, e, d)
    else:
        raise ValueError("F editing is not used by the engine")
    return _fit(text, w)


def edit_int(v, w):
    return _fit(str(v), w)


class LineWriter:
    """Output side of a statement: collects CR LF terminated lines."""

    def __init__(self, values):
        self.values = values
        self.k = 0
        self.out = bytearray()
        self.cur = bytearray()
        self.pending = 0

    def begin(self):
        self.cur = bytearray()
        self.pending = 0

    def more(self):
        return self.k < len(self.values)

    def _put(self, b):
        if self.pending:
            self.cur += b" " * self.pending
            self.pending = 0
        self.cur += b

    def text(self, b):
        self._put(b)

    def skip(self, n):
        self.pending += n

    def slash(self):
        self.out += bytes(self.cur) + CRLF
        self.cur = bytearray()
        self.pending = 0

    def end(self):
        self.slash()

    def data(self, it):
        v = self.values[self.k]
        self.k += 1
        kind = it[0]
        if kind == "I":
            self._put(edit_int(v, it[1]).encode("ascii"))
        elif kind in "GEF":
            self._put(edit_real(kind, float(v), it[1], it[2]).encode("ascii"))
        else:
            b = bytes(v)
            w = it[1]
            if w is None or w == len(b):
                self._put(b)
            elif w > len(b):
                self._put(b" " * (w - len(b)) + b)
            else:
                self._put(b[:w])


def format_lines(desc, *values):
    wr = LineWriter(list(values))
    run_statement(desc, wr)
    return bytes(wr.out)


def split_deck(data):
    """Input lines: end at LF, a CR before the LF dropped, 0x1A ends the file."""
    cut = data.find(b"\x1a")
    if cut >= 0:
        data = data[:cut]
    parts = data.split(b"\n")
    if parts and parts[-1] == b"":
        parts.pop()
    return [p[:-1] if p.endswith(b"\r") else p for p in parts]


_INT_RE = re.compile(rb"^[+-]?[0-9]+$")
_REAL_RE = re.compile(rb"^([+-]?)([0-9]*)(?:\.([0-9]*))?(?:(?:[ED]([+-]?[0-9]+))|([+-][0-9]+))?$")


class DeckReader:
    """Input side: reads statements from the lines of "ftn2"."""

    def __init__(self, data):
        self.lines = split_deck(data)
        self.next_line = 0
        self.cur = b""
        self.col = 0

    def read(self, desc, kinds_len):
        """Read len(kinds_len) values; kinds_len[i] is the text length n for
        an A item, None for a number."""
        self.want = kinds_len
        self.got = []
        run_statement(desc, self)
        return self.got

    # walker interface
    def begin(self):
        self._new_line()

    def _new_line(self):
        if self.next_line >= len(self.lines):
            raise EngineExit(1, "end of file")
        self.cur = self.lines[self.next_line]
        self.next_line += 1
        self.col = 0

    def more(self):
        return len(self.got) < len(self.want)

    def text(self, b):
        raise ValueError("text item on input")

    def skip(self, n):
        self.col += n

    def slash(self):
        self._new_line()

    def end(self):
        pass

    def _take(self, w):
        f = self.cur[self.col:self.col + w]
        self.col += w
        return f + b" " * (w - len(f))

    def data(self, it):
        kind = it[0]
        if kind == "A":
            n = self.want[len(self.got)]
            f = self._take(it[1])
            w = it[1]
            self.got.append(f[w - n:] if w >= n else f + b" " * (n - w))
            return
        f = self._take(it[1]).replace(b" ", b"")
        if kind == "I":
            if f == b"":
                self.got.append(0)
            elif _INT_RE.match(f):
                self.got.append(int(f))
            else:
                raise EngineExit(1, "not an integer")
            return
        f = f.upper()
        if f == b"":
            self.got.append(0.0)
            return
        mt = _REAL_RE.match(f)
        if not mt or (mt.group(2) == b"" and not mt.group(3)):
            raise EngineExit(1, "not a number")
        sign, ip, fp, e1, e2 = mt.groups()
        ex = int(e1 or e2 or b"0")
        if fp is None:
            ex -= it[2]
            fp = b""
        text = (sign + (ip or b"0") + b"." + (fp or b"0")).decode() + "e" + str(ex)
        try:
            v = float(text)
        except OverflowError:
            raise EngineExit(1, "exponent out of range")
        if math.isinf(v):
            raise EngineExit(1, "exponent out of range")
        if v == 0.0 and (ip + fp).strip(b"0") != b"":
            raise EngineExit(1, "exponent out of range")
        self.got.append(v)


# ---------------------------------------------------------------------------
# The engine
# ---------------------------------------------------------------------------

def table(*dims, fill=0.0):
    """Nested list with 1-based indexing (index 0 unused)."""
    if len(dims) == 1:
        return [fill] * (dims[0] + 1)
    return [table(*dims[1:], fill=fill) for _ in range(dims[0] + 1)]


# The limits of the deck: (N, m+1, N*(m+1)), None for no bound.  The
# package's fixed tables, and the deck fields' own (N in five columns).
FIXED_LIMITS = (200, 64, 3000)
FIELD_LIMITS = (99999, 64, None)


class Engine:
    # leave_out_data: beyond the package's tables (FIXED_LIMITS' points or
    # values) the data listing names the columns without their values, as
    # gmdh fit runs the engine.
    def __init__(self, deck, limits=FIXED_LIMITS, leave_out_data=False):
        self.limits = limits
        self.leave_out_data = leave_out_data
        self.deck = DeckReader(deck)
        self.ftn6 = bytearray()
        self.ftn3 = bytearray()
        self.stdout = b""
        self.trace = {}

    def w6(self, desc, *values):
        self.ftn6 += format_lines(desc, *values)

    def w3(self, desc, *values):
        self.ftn3 += format_lines(desc, *values)

    # --- read_deck -------------------------------------------------------
    def read_deck(self):
        try:
            mp1, N, NA, NB, L, title = self.deck.read("(5I5,A55)", [None] * 5 + [55])
        except EngineExit:
            raise EngineExit(1, "ftn2 line 1")
        m = mp1 - 1
        NC = N - NA - NB
        self.w6("(/,/,21X,'Параметры программы kerun2',/)")
        self.w6("(12X,' Программа обрабатывает исходные данные',/,8X,A55,/,/)", title)
        self.w6("(' число аргументов',16X,I3,/,' количество точек ','общее',10X,I3,/,"
                "18X,'обучающих',6X,I3,/,18X,'проверочных',4X,I3,/,18X,'экзаменационных',I3,/,"
                "' длина частного ','описания',I12)", m, N, NA, NB, NC, L)
        # count checks (rejections with exit status 1)
        max_n, max_mp1, max_values = self.limits
        if (N < 1 or N > max_n or mp1 > max_mp1
                or (max_values is not None and N * mp1 > max_values) or L < 3 or L > 6
                or NA < 1 or NB < 1 or NA + NB > N):
            raise EngineExit(1, "deck counts")
        self.w6("(/)")
        self.w6("(/,/,10X,'Исходные данные-массив x')")
        self.w6("(/)")
        list_values = not self.leave_out_data or (
            N <= FIXED_LIMITS[0] and N * mp1 <= FIXED_LIMITS[2])
        x = [None]
        names = [None]
        deck_error = 0
        T = NA + NB
        for k in range(1, mp1 + 1):
            vals = self.deck.read("(10G6.0)", [None] * N)
            name = self.deck.read("(5A4)", [4] * 5)
            self.w6("(1X,5A4)", *name)
            if list_values:
                self.w6("(1X,10G12.5)", *vals)
            varies = False
            for p in range(1, T):
                if fl32(vals[p - 1] - vals[p]) != 0.0:
                    varies = True
                    break
            if varies:
                x.append([None] + vals)
                names.append(name)
            else:
                self.w6("(' параметр X',I3,'=const  исключается')", k)
                if k == mp1:
                    deck_error = 1
        kept = len(x) - 1
        if kept <= 2:
            deck_error = 1
        im = [None] + self.deck.read("(10I2)", [None] * 10)
        self.w6("(/)")
        self.w6("(30X,'Индексный массив im')")
        self.w6("(/)")
        self.w6("(' Разряды',5X,10(I2,8X))", *range(1, 11))
        self.w6("(' Процедуры',12X,'rangd2',5X,'yy1',37X,'sel1',5X,'bibxpr',4X,'bibrez')")
        self.w6("(' Значения',4X,10(I2,8X))", *im[1:])
        self.w6("(/)")
        self.w6("(/,/,21X,'Результат работы нелин.алгор.kerun2',/)")
        self.w6("(/)")
        if deck_error == 0 and not 1 <= im[7] <= 8:
            raise EngineExit(1, "im(7)")
        self.mp1, self.N, self.NA, self.NB, self.L = kept, N, NA, NB, L
        self.x, self.names, self.im = x, names, im
        return deck_error

    # --- normalise -------------------------------------------------------
    def normalise(self):
        x, N, T = self.x, self.N, self.NA + self.NB
        mp1 = self.mp1
        vmax = table(mp1)
        vmin = table(mp1)
        for k in range(1, mp1 + 1):
            mx = mn = x[k][1]
            for p in range(1, T + 1):
                if x[k][p] >= mx:
                    mx = x[k][p]
                elif x[k][p] < mn:
                    mn = x[k][p]
            vmax[k], vmin[k] = mx, mn
        for k in range(1, mp1 + 1):
            diff = vmax[k] - vmin[k]
            for p in range(1, N + 1):
                x[k][p] = (x[k][p] - vmin[k]) / diff
        self.w6("(6X,'X MAX',12X,'X MIN')")
        for k in range(1, mp1 + 1):
            s = (vmax[k] - vmin[k]) / 2.0 - EPS15
            self.w6("(2(4X,G13.6),5A4)", vmax[k], vmin[k], *self.names[k])
            self.w3("(I2,3G13.6,5A4)", k, vmax[k], vmin[k], s, *self.names[k])
        self.w6("(/)")
        self.rho = table(mp1)
        self.mu = table(mp1)
        for k in range(1, mp1 + 1):
            self.rho[k] = vmax[k] - vmin[k]
            self.mu[k] = vmin[k]

    # --- rangd2 ----------------------------------------------------------
    def rangd2(self):
        x, N, mp1 = self.x, self.N, self.mp1
        T = self.NA + self.NB
        m = mp1 - 1
        mode = self.im[2]
        if mode in (1, 2):
            mean = table(m)
            for k in range(1, m + 1):
                s = 0.0
                for p in range(1, T + 1):
                    s = s + x[k][p]
                mean[k] = s / float(T)
            dist = table(T)
            for p in range(1, T + 1):
                s = 0.0
                for k in range(1, m + 1):
                    t = x[k][p] - mean[k]
                    s = s + t * t
                dist[p] = s
            ranked = []
            for p in range(1, T + 1):
                at = len(ranked)
                for idx, e in enumerate(ranked):
                    if dist[p] - dist[e] > 0:
                        at = idx
                        break
                ranked.insert(at, p)
            order = ranked
        else:
            order = list(range(1, T + 1))
        if mode != 2:
            order = order[0::2] + order[1::2]
        order = [None] + order + list(range(T + 1, N + 1))
        self.point_order = order
        self.work_data = table(mp1, N)
        for q in range(1, N + 1):
            for k in range(1, mp1 + 1):
                self.work_data[k][q] = x[k][order[q]]
        self.w6("(1X,20I6)", *order[1:])

    # --- yy1, apply_description -------------------------------------------
    def yy1(self, i, j):
        L, N, mp1 = self.L, self.N, self.mp1
        wd = self.work_data
        design = self.design
        for q in range(1, N + 1):
            u = wd[i][q]
            if self.im[3] != 0:
                v = self.x[j][self.point_order[q]]
            else:
                v = wd[j][q]
            terms = (1.0, u, v, u * v, u * u, v * v)
            for l in range(1, L + 1):
                design[l][q] = terms[l - 1]
            design[L + 1][q] = wd[mp1][q]

    def evaluate(self, coef):
        L, N, design = self.L, self.N, self.design
        out = table(N)
        for q in range(1, N + 1):
            s = 0.0
            for l in range(1, L + 1):
                s = s + coef[l] * design[l][q]
            out[q] = s
        return out

    # --- lsqfit ----------------------------------------------------------
    def lsqfit(self, K1, K2):
        return lsqfit(self.design, self.L, K1, K2)

    # --- sel1 ------------------------------------------------------------
    def sel1(self, r, i, j, cA, cB):
        L, N, NA, NB = self.L, self.N, self.NA, self.NB
        crit = self.im[7]
        design = self.design
        if all(cA[k] == 0.0 for k in range(1, L + 1)):
            return
        if crit > 2 and all(cB[k] == 0.0 for k in range(1, L + 1)):
            return
        yA = table(N)
        for p in range(1, N + 1):
            s = 0.0
            for k in range(1, L + 1):
                s = s + design[k][p] * cA[k]
            yA[p] = s
        Ly = L + 1
        need_rA = crit in (1, 5, 6)
        need_rB = crit in (2, 7, 8)
        need_out = crit in (3, 5, 7)
        need_coef = crit in (4, 6, 8)
        if need_rA:
            S1 = 0.0
            S2 = 0.0
            for p in range(NA + 1, NA + NB + 1):
                S1 = S1 + design[Ly][p] * yA[p]
                S2 = S2 + yA[p] * yA[p]
            den = fl32(self.syy_check * S2)
            if den == 0.0:
                self.not_scored()
                return
            rA = S1 / math.sqrt(den)
        if need_rB:
            s = 0.0
            for p in range(NA + 1, NA + NB + 1):
                s = s + design[Ly][p]
            ybar = s / float(NB)
            E = 0.0
            D = 0.0
            for p in range(NA + 1, NA + NB + 1):
                t = yA[p] - design[Ly][p]
                E = E + t * t
                t = design[Ly][p] - ybar
                D = D + t * t
            if D == 0.0:
                self.not_scored()
                return
            v = fl32(1.0 - E / D)
            rB = math.sqrt(v) if v >= 0 else -math.sqrt(-v)
        if need_out:
            yB = table(N)
            for p in range(1, N + 1):
                s = 0.0
                for k in range(1, L + 1):
                    s = s + design[k][p] * cB[k]
                yB[p] = s
            P = 0.0
            R = 0.0
            for p in range(1, NA + NB + 1):
                P = P + (yA[p] * yA[p] + yB[p] * yB[p])
                R = R + yA[p] * yB[p]
            if P == 0.0:
                self.not_scored()
                return
            cout = R / P
        if need_coef:
            P = 0.0
            R = 0.0
            for k in range(1, L + 1):
                P = P + (cA[k] * cA[k] + cB[k] * cB[k])
                R = R + cA[k] * cB[k]
            if P == 0.0:
                self.not_scored()
                return
            ccoef = R / P
        if crit == 1:
            c = rA
        elif crit == 2:
            c = rB
        elif crit == 3:
            c = cout
        elif crit == 4:
            c = ccoef
        elif crit == 5:
            c = (rA - (rA * rA) * 0.5) + cout
        elif crit == 6:
            c = (rA - (rA * rA) * 0.5) + ccoef
        elif crit == 7:
            c = (rB - (rB * rB) * 0.5) + cout
        else:
            c = (rB - (rB * rB) * 0.5) + ccoef
        if not math.isfinite(c):
            self.not_scored()
            return
        if c - self.best_crit[r][i] > 0:
            self.best_crit[r][i] = c
            self.best_partner[r][i] = j

    def not_scored(self):
        self.trace["undefined"] = self.trace.get("undefined", 0) + 1

    # --- rowstop ---------------------------------------------------------
    def rowstop(self, r):
        m, N = self.mp1 - 1, self.N
        T = self.NA + self.NB
        self.go_on = 1.0
        qmax = self.best_crit[r][1]
        kstar = 1
        for k in range(1, m + 1):
            if qmax < self.best_crit[r][k]:
                qmax = self.best_crit[r][k]
                kstar = k
        self.trace.setdefault("row_best", []).append(qmax)
        if not (qmax - self.best_so_far > MARGIN):
            self.go_on = 0.0
            self.stop_reason = "margin"
            return
        if r == m:
            self.go_on = 0.0
            self.stop_reason = "row limit"
            return
        self.best_so_far = qmax
        self.best_var = kstar
        nv = self.new_vars
        over = False
        if T + 1 < N:
            for i in range(1, m + 1):
                for p in range(T + 1, N + 1):
                    if abs(fl32(nv[i][p])) >= 1e7:
                        over = True
                        break
                if over:
                    break
        if not over:
            for i in range(1, m + 1):
                for p in range(1, T + 1):
                    if abs(fl32(nv[i][p])) > 1e4:
                        over = True
                        break
                if over:
                    break
        if over:
            self.w6("('ОСТАНОВ ПО ПЕРЕПОЛНЕНИЮ')")
            self.go_on = 0.0
            self.stop_reason = "overflow"

    # --- bibxpr ----------------------------------------------------------
    def bibxpr(self):
        m, N = self.mp1 - 1, self.N
        E1 = self.NA + self.NB + 1
        mode = self.im[8]
        wd = self.work_data

        def search(first, last):
            best = 0
            smin = 0.0
            for i in range(1, m + 1):
                s = 0.0
                for p in range(first, last + 1):
                    d = wd[m + 1][p] - wd[i][p]
                    s = s + d * d
                if i == 1 or s <= smin:
                    best = i
                    smin = s
            self.best_var = best

        if mode == 2:
            self.w6("(/,31X,'ЭКЗ.ПОСЛ.')")
            search(E1, N)
            self.w6("('+',19X,'ТОЧНОСТИ НА')")
            self.w6("('+','ЛУЧШЕЕ РЕШЕНИЕ ПО')")
            listed = [self.best_var]
        elif mode == 3:
            self.w6("(/,31X,'ОБУЧ. И ПРОВ. ПОСЛ.')")
            search(1, E1 - 1)
            self.w6("('+',19X,'ТОЧНОСТИ НА')")
            self.w6("('+','ЛУЧШЕЕ РЕШЕНИЕ ПО')")
            listed = [self.best_var]
        elif mode == 4:
            self.w6("(/,19X,'КРИТЕРИЮ ОТБОРА')")
            self.w6("('+','ЛУЧШЕЕ РЕШЕНИЕ ПО')")
            listed = [self.best_var] if self.best_var >= 1 else []
        else:
            self.w6("(/,/,30X,'ВЫВОД ВСЕХ РЕШЕНИЙ',/)")
            listed = list(range(1, m + 1))
        rho_y, mu_y = self.rho[m + 1], self.mu[m + 1]
        for i in listed:
            buf = table(N)
            for p in range(1, N + 1):
                buf[self.point_order[p]] = wd[i][p] * rho_y + mu_y
            self.w6("(3X,'I=',I3,/,(1X,10G12.5))", i, *buf[1:])

    # --- bibrez ----------------------------------------------------------
    def bibrez(self, R):
        m, L = self.mp1 - 1, self.L
        ms, bp, bc = self.model_store, self.best_partner, self.best_crit
        rho, mu = self.rho, self.mu
        DF = self.NA + self.NB - 1

        def v2_step(a, j):
            t = a[6] / (rho[j] * rho[j])
            a[6] = t
            a[1] = (mu[j] * mu[j]) * t + a[1]
            a[3] = a[3] - (mu[j] * t) * 2.0

        def u2_step(a, i):
            t = a[5] / (rho[i] * rho[i])
            a[5] = t
            a[1] = (mu[i] * mu[i]) * t + a[1]
            a[2] = a[2] - (mu[i] * t) * 2.0

        def cross_step(a, i, j):
            t = a[4] / (rho[i] * rho[j])
            a[4] = t
            a[1] = (mu[i] * mu[j]) * t + a[1]
            a[2] = a[2] - mu[j] * t
            a[3] = a[3] - mu[i] * t

        if R >= 1:
            for i in range(1, m + 1):
                a = ms[1][i]
                j = bp[1][i]
                a[2] = a[2] / rho[i]
                a[1] = a[1] - mu[i] * a[2]
                if j == 0:
                    continue
                a[3] = a[3] / rho[j]
                a[1] = a[1] - mu[j] * a[3]
                if L == 3:
                    pass
                elif L == 4:
                    cross_step(a, i, j)
                elif L == 5:
                    u2_step(a, i)
                    cross_step(a, i, j)
                else:
                    v2_step(a, j)
                    u2_step(a, i)
                    cross_step(a, i, j)
        if self.im[3] != 0:
            for r in range(2, R + 1):
                for i in range(1, m + 1):
                    a = ms[r][i]
                    j = bp[r][i]
                    if j == 0:
                        continue
                    a[3] = a[3] / rho[j]
                    a[1] = a[1] - mu[j] * a[3]
                    if L == 3:
                        continue
                    if L not in (4, 5):
                        v2_step(a, j)
                    t = a[4] / rho[j]
                    a[4] = t
                    a[2] = a[2] - mu[j] * t
        if R >= 1:
            y = m + 1
            for i in range(1, m + 1):
                a = ms[R][i]
                for k in range(1, L + 1):
                    a[k] = rho[y] * a[k]
                a[1] = mu[y] + a[1]
        listed = table(m, fill=0)
        listed_next = table(m, fill=0)
        for i in range(1, m + 1):
            listed[i] = 1 if self.im[9] <= 0 else 0
        if self.im[9] == 1 and self.best_var >= 1:
            listed[self.best_var] = 1
        self.w6("(4X,'ПАРА',12X,'КОЭФФИЦИЕНТЫ',62X,'СКО.ОБ. И ПР. ЗНАЧ.КРИТ.')")
        rho_y = rho[m + 1]
        for r in range(R, 0, -1):
            self.w6("(' РЯД',I3)", r)
            for i in range(1, m + 1):
                if listed[i] != 1:
                    continue
                c = [None] + [0.0] * 7
                for k in range(1, L + 1):
                    c[k] = ms[r][i][k]
                s = ms[r][i][L + 1]
                if s >= 0:
                    c[7] = rho_y * math.sqrt(s / float(DF))
                else:
                    c[7] = rho_y * math.sqrt(-(s / float(DF)))
                self.w6("(2I4,8G14.5)", i, bp[r][i], *c[1:8], bc[r][i])
                self.w3("(3I2,6G12.5)", r, i, bp[r][i], *c[1:7])
            for i in range(1, m + 1):
                if listed[i] != 0:
                    listed_next[i] = 1
                    j = bp[r][i]
                    if j >= 1:
                        listed_next[j] = 1
            for i in range(1, m + 1):
                listed[i] = listed_next[i]
                listed_next[i] = 0

    # --- compose_linear --------------------------------------------------
    def compose_linear(self, R):
        m = self.mp1 - 1
        ms, bp = self.model_store, self.best_partner
        alt = self.im[3] != 0
        for i in range(1, m + 1):
            if R <= 1:
                continue
            W = table(m + 1, m + 1)
            A = table(m + 1)
            a = ms[R][i]
            j = bp[R][i]
            W[1][1] = a[1]
            if j != 0:
                if alt:
                    A[1 + j] = a[3]
                else:
                    W[1][1 + j] = a[3]
            W[1][1 + i] = a[2]
            for r in range(R - 1, 0, -1):
                for k in range(2, m + 2):
                    for c in range(1, m + 2):
                        W[k][c] = 0.0
                for k in range(2, m + 2):
                    f = W[1][k]
                    if f != 0.0:
                        b = ms[r][k - 1]
                        q = bp[r][k - 1]
                        W[k][1] = b[1] * f
                        if q != 0:
                            if alt and r >= 2:
                                A[1 + q] = b[3] * f + A[1 + q]
                            else:
                                W[k][1 + q] = b[3] * f
                        W[k][k] = b[2] * f
                for k in range(2, m + 2):
                    W[1][1] = W[k][1] + W[1][1]
                for c in range(2, m + 2):
                    W[1][c] = 0.0
                    for k in range(2, m + 2):
                        W[1][c] = W[k][c] + W[1][c]
            for c in range(2, m + 2):
                W[1][c] = W[1][c] + A[c]
            pairs = []
            for c in range(1, m + 2):
                if W[1][c] != 0.0:
                    pairs += [c - 1, W[1][c]]
            self.trace.setdefault("composed", {})[i] = pairs
            self.w6("(/,(6(' A',I2,'=',G13.6,1X)))", *pairs)

    # --- run sequence ----------------------------------------------------
    def run(self):
        deck_error = self.read_deck()
        if deck_error:
            self.end_message()
            return 2
        self.normalise()
        self.rangd2()
        self.w6("(/)")
        mp1, N, NA, NB, L = self.mp1, self.N, self.NA, self.NB, self.L
        wd = self.work_data
        s = 0.0
        for q in range(NA + 1, NA + NB + 1):
            s = s + wd[mp1][q] * wd[mp1][q]
        self.syy_check = s
        self.new_vars = [list(row) if row is not None else None for row in wd]
        s = 0.0
        for q in range(1, NA + 1):
            s = s + wd[mp1][q] * wd[mp1][q]
        self.syy_train = s
        m = mp1 - 1
        self.go_on = 0.0
        self.best_so_far = -2.0
        self.best_var = 0
        self.best_crit = table(m, m)
        self.best_partner = table(m, m, fill=0)
        self.model_store = table(m, m, L + 1)
        self.design = table(L + 1, N)
        self.stop_reason = None
        coef_check = [0.0] * (L + 2)
        passed = []
        r = 1
        while True:
            for i in range(1, m + 1):
                self.best_crit[r][i] = -2.0
                self.best_partner[r][i] = 0
                for j in range(1, m + 1):
                    if self.best_partner[r][j] == i and i > j:
                        continue
                    self.yy1(i, j)
                    coef_train = self.lsqfit(1, NA)
                    if self.im[7] >= 3:
                        coef_check = self.lsqfit(NA + 1, NA + NB)
                    self.sel1(r, i, j, coef_train, coef_check)
                if self.best_crit[r][i] == -2.0:
                    coef_all = [0.0] * (L + 2)
                    coef_all[2] = 1.0
                    coef_all[L + 1] = self.syy_train if r == 1 else self.model_store[r - 1][i][L + 1]
                    if r > 1:
                        self.best_crit[r][i] = self.best_crit[r - 1][i]
                    passed.append((r, i))
                else:
                    self.yy1(i, self.best_partner[r][i])
                    coef_all = self.lsqfit(1, NA + NB)
                    self.new_vars[i] = [None] + self.evaluate(coef_all)[1:]
                for l in range(1, L + 2):
                    self.model_store[r][i][l] = coef_all[l]
            self.rowstop(r)
            if self.go_on == 0.0:
                break
            if r == m:
                self.stop_reason = self.stop_reason or "r = m"
                break
            self.work_data = [list(row) if row is not None else None for row in self.new_vars]
            r = r + 1
        self.trace.update(rows_run=r, kept_rows=r - 1, stop=self.stop_reason,
                          passed=passed, best_var=self.best_var)
        self.bibxpr()
        self.bibrez(r - 1)
        if L == 3:
            self.compose_linear(r - 1)
        self.end_message()
        return 0

    def end_message(self):
        self.w6("(/,2X,'конец селекции по алгор.kerun2',/)")
        self.w6("(/)")
        self.stdout = STOP_LINE


def lsqfit(design, L, K1, K2):
    """Least squares of row L+1 of design on rows 1..L over positions K1..K2
    by stepwise elimination; returns [None, b(1..L), residual sum]."""
    n = L + 1
    G = table(n, n)
    for i in range(1, n + 1):
        for j in range(1, n + 1):
            s = 0.0
            for p in range(K1, K2 + 1):
                s = s + design[i][p] * design[j][p]
            G[i][j] = s
    d0 = table(n)
    for i in range(2, L + 1):
        d0[i] = G[i][i]
    for i in range(2, n + 1):
        G[1][i] = 1.0 if G[1][1] == 0.0 else G[1][i] / G[1][1]
        G[i][i] = G[i][i] - G[i][1] * G[1][i]
    for i in range(2, L + 1):
        q = 1.0 if d0[i] == 0.0 else abs(G[i][i] / d0[i])
        if TOL > q:
            for k in range(i + 1, n + 1):
                G[i][k] = 0.0
            continue
        for j in range(i + 1, n + 1):
            s = 0.0
            for k in range(1, i):
                s = s + G[j][k] * G[k][i]
            G[i][j] = 1.0 if G[i][i] == 0.0 else (G[i][j] - s) / G[i][i]
            for k in range(1, i):
                G[k][j] = G[k][j] - G[k][i] * G[i][j]
            G[j][j] = G[j][j] - G[i][i] * (G[i][j] * G[i][j])
    return [None] + [G[k][n] for k in range(1, L + 1)] + [G[n][n]]


def run_model(deck, limits=FIXED_LIMITS, leave_out_data=False):
    """Runs the engine model; returns the Engine with ftn6, ftn3, stdout,
    status and trace filled in."""
    eng = Engine(deck, limits, leave_out_data)
    try:
        eng.status = eng.run()
    except EngineExit as ex:
        eng.status = ex.status
        eng.stdout = b""
        eng.trace["fatal"] = ex.why
    return eng


def run_engine(deck, with_trace=False, limits=FIXED_LIMITS,
               leave_out_data=False):
    """Returns (ftn6, ftn3, stdout, status[, trace])."""
    eng = run_model(deck, limits, leave_out_data)
    res = (bytes(eng.ftn6), bytes(eng.ftn3), eng.stdout, eng.status)
    return res + (eng.trace,) if with_trace else res


if __name__ == "__main__":
    import sys
    ftn6, ftn3, out, st = run_engine(open(sys.argv[1], "rb").read())
    sys.stdout.buffer.write(ftn6.decode("cp866").encode("utf-8"))
    sys.stdout.buffer.write(b"---- ftn3\n" + ftn3 + b"---- status %d\n" % st)
