# SPDX-License-Identifier: GPL-3.0-or-later
"""The formula notation of quelvo-formula: a parser that reports faults with their column, and a
layout on the box engine of authoring/formula/formulas.py, so that an author's formula looks like
the built-in formula pictures (one-bit black on white, italic serif letters, upright digits and
signs, limits above and below the big signs, built-up fractions, braces).

The notation itself is described in quelvo-formula --help and in the authors' guide.
"""

import numpy as np
from matplotlib.ft2font import FT2Font

import formulas as F
from slot_table import SLOT_SIZES

# Where the built-in pictures put their step number: its box's top-left corner.
STEP_LEFT, STEP_TOP = 5, 5
MARGIN = 3          # white rows and columns kept round the formula inside the slot
SMALLEST_SIZE = 12  # text size below which one-bit letters stop being legible
SMALLEST_SCRIPT = 11  # and the smallest limits and scripts
# Parts inside parts (groups, fractions, scripts, roots, limits, systems) deeper than this could not be read
# at the smallest sizes anyway, and a limit keeps the parser's and the layout's recursion bounded.
MOST_NESTED = 12
# The player reads no picture larger than this a side.
LARGEST_SIDE = 4096

IT_FALLBACK = F.os.path.join(F.FONT_DIR, "STIXGeneralItalic.ttf")
RM_FALLBACK = F.os.path.join(F.FONT_DIR, "STIXGeneral.ttf")

GREEK = {
    "alpha": "α", "beta": "β", "gamma": "γ", "delta": "δ", "epsilon": "ε", "zeta": "ζ", "eta": "η",
    "theta": "θ", "iota": "ι", "kappa": "κ", "lambda": "λ", "mu": "μ", "nu": "ν", "xi": "ξ",
    "pi": "π", "rho": "ρ", "sigma": "σ", "tau": "τ", "upsilon": "υ", "phi": "φ", "chi": "χ",
    "psi": "ψ", "omega": "ω", "Gamma": "Γ", "Delta": "Δ", "Theta": "Θ", "Lambda": "Λ", "Xi": "Ξ",
    "Pi": "Π", "Sigma": "Σ", "Phi": "Φ", "Psi": "Ψ", "Omega": "Ω",
}
SYMBOLS = {
    "infty": "∞", "partial": "∂", "deg": "°", "prime": "′", "dots": "…", "nabla": "∇",
}
RELATIONS = {
    "to": "→", "le": "≤", "ge": "≥", "ne": "≠", "approx": "≈", "equiv": "≡", "in": "∈",
    "notin": "∉", "subset": "⊂", "implies": "⇒", "iff": "⇔", "sim": "∼",
}
BINARY = {"pm": "±", "mp": "∓", "cdot": "·", "times": "×", "cup": "∪", "cap": "∩"}
FUNCTIONS = ("sin", "cos", "tg", "ctg", "tan", "cot", "ln", "lg", "log", "exp", "arcsin", "arccos",
             "arctg", "sh", "ch", "max", "min", "det")
STACKS = {"sys": "brace", "sq": "bracket", "lines": None}
OPERATORS = {"int": "int", "iint": "iint", "sum": "sum", "lim": "lim"}
SPECIAL = "{}_^/\\;"
RELATION_CHARS = "=<>→≤≥≠≈≡∈∉⊂⇒⇔∼"
BINARY_CHARS = "+−±∓·×∪∩"
ASCII_PAIRS = {"<=": "≤", ">=": "≥", "!=": "≠", "->": "→", "=>": "⇒"}
ASCII_SIGNS = {"-": "−", "*": "·"}


class NotationError(Exception):
    """A fault in the formula, at a column (1-based, counted in characters)."""

    def __init__(self, column, message):
        super().__init__(message)
        self.column = column
        self.message = message


# The parsed formula: a list of nodes for each sequence.


class Char:
    """One character set as text (ord), or as a sign with space round it (rel, bin)."""

    def __init__(self, c, kind, column):
        self.c, self.kind, self.column = c, kind, column


class Group:
    def __init__(self, items, column):
        self.items, self.column = items, column


class Word:
    """An upright word: a function name or \\up{...}."""

    def __init__(self, text, column):
        self.text, self.column = text, column


class Frac:
    def __init__(self, num, den, column):
        self.num, self.den, self.column = num, den, column


class Root:
    def __init__(self, body, column):
        self.body, self.column = body, column


class Operator:
    def __init__(self, kind, column):
        self.kind, self.column, self.sub, self.sup = kind, column, None, None


class Stack:
    def __init__(self, fence, lines, column):
        self.fence, self.lines, self.column = fence, lines, column


class Scripts:
    def __init__(self, base, sub, sup):
        self.base, self.sub, self.sup = base, sub, sup


class Space:
    def __init__(self, column):
        self.column = column


def is_digit(x):
    return isinstance(x, Char) and x.c.isdigit()


def too_deep(column):
    return NotationError(column, "more than %d parts inside each other" % MOST_NESTED)


class Parser:
    def __init__(self, src):
        self.s = src
        self.i = 0
        self.depth = 0  # the groups open at the parser's place

    def inner(self, start, read):
        """read() for what a '{' at `start` opens, one level deeper."""
        if self.depth == MOST_NESTED:
            raise too_deep(self.col(start))
        self.depth += 1
        try:
            return read()
        finally:
            self.depth -= 1

    def col(self, i=None):
        return (self.i if i is None else i) + 1

    def peek(self):
        return self.s[self.i] if self.i < len(self.s) else None

    def parse(self):
        if not self.s.strip():
            raise NotationError(1, "the formula is empty")
        items = self.sequence(stops="")
        if self.i < len(self.s):
            raise NotationError(self.col(), "'}' without a matching '{'")
        return items

    def sequence(self, stops):
        """Items up to the end or to one of the stop characters (not consumed)."""
        items = []
        while self.i < len(self.s):
            c = self.s[self.i]
            if c == "}" or c in stops:
                break
            start = self.i
            if c in "_^":
                self.scripts(items)
            elif c == "/":
                self.i += 1
                if not items or isinstance(items[-1], Space) or \
                        (isinstance(items[-1], Char) and items[-1].kind != "ord"):
                    raise NotationError(self.col(start), "'/' needs a numerator right before it")
                num = items.pop()
                if is_digit(num):
                    digits = [num]
                    while items and is_digit(items[-1]):
                        digits.insert(0, items.pop())
                    num = Group(digits, digits[0].column) if len(digits) > 1 else num
                den = self.operand("a denominator after '/'")
                items.append(Frac(num, den, self.col(start)))
            elif c == " ":
                self.i += 1
                items.append(Space(self.col(start)))
            else:
                items.append(self.atom())
        return items

    def scripts(self, items):
        c = self.s[self.i]
        start = self.i
        self.i += 1
        what = "subscript" if c == "_" else "superscript"
        if not items or isinstance(items[-1], Space):
            raise NotationError(self.col(start), "'%s' (%s) has nothing before it" % (c, what))
        base = items[-1]
        if isinstance(base, Char) and base.kind != "ord":
            raise NotationError(self.col(start), "a %s cannot follow the sign '%s'" % (what, base.c))
        arg = self.operand("a %s after '%s'" % (what, c))
        if isinstance(base, Operator):
            target = base
        else:
            if not isinstance(base, Scripts):
                base = items[-1] = Scripts(base, None, None)
            target = base
        if (c == "_" and target.sub is not None) or (c == "^" and target.sup is not None):
            raise NotationError(self.col(start), "a second %s on the same thing" % what)
        if c == "_":
            target.sub = arg
        else:
            target.sup = arg

    def operand(self, what):
        """One character, one \\name or a {group}: the argument of a script or a fraction."""
        if self.i >= len(self.s) or self.s[self.i] in " }":
            raise NotationError(self.col(), "expected %s" % what)
        if self.s[self.i] in "_^/;":
            raise NotationError(self.col(), "expected %s, found '%s'" % (what, self.s[self.i]))
        first = self.atom()
        if not is_digit(first):
            return first
        # a number is taken whole: x^10, 1/12
        digits = [first]
        while self.peek() is not None and self.peek().isdigit():
            digits.append(self.atom())
        return Group(digits, first.column) if len(digits) > 1 else first

    def group(self, what="'{'"):
        start = self.i
        if self.peek() != "{":
            raise NotationError(self.col(), "expected '{' after %s" % what)
        self.i += 1
        items = self.inner(start, lambda: self.sequence(stops=""))
        if self.peek() != "}":
            raise NotationError(self.col(start), "'{' without a matching '}'")
        self.i += 1
        if not any(not isinstance(x, Space) for x in items):
            raise NotationError(self.col(start), "nothing inside '{ }'")
        return Group(items, self.col(start))

    def atom(self):
        c = self.s[self.i]
        start = self.i
        if c == "{":
            return self.group()
        if c == "\\":
            return self.command()
        pair = self.s[self.i:self.i + 2]
        if pair in ASCII_PAIRS:
            self.i += 2
            return Char(ASCII_PAIRS[pair], "rel", self.col(start))
        self.i += 1
        if c == "∫":
            if self.peek() == "∫":
                self.i += 1
                return Operator("iint", self.col(start))
            return Operator("int", self.col(start))
        if c == "∬":
            return Operator("iint", self.col(start))
        if c == "∑":
            return Operator("sum", self.col(start))
        if c in "\t\r\n" or ord(c) < 0x20:
            raise NotationError(self.col(start), "a control character (U+%04X) is not allowed" % ord(c))
        c = ASCII_SIGNS.get(c, c)
        if c in RELATION_CHARS:
            return Char(c, "rel", self.col(start))
        if c in BINARY_CHARS:
            return Char(c, "bin", self.col(start))
        return Char(c, "ord", self.col(start))

    def command(self):
        start = self.i
        self.i += 1
        if self.i >= len(self.s):
            raise NotationError(self.col(start), "'\\' at the end of the formula")
        c = self.s[self.i]
        if not c.isalpha() or not c.isascii():
            self.i += 1
            if c in SPECIAL:
                return Char(c, "ord", self.col(start))
            if c == " ":
                return Space(self.col(start))
            raise NotationError(self.col(start), "'\\%s' is no escape (escapes: \\{ \\} \\_ \\^ \\/ \\\\ \\; \\ )" % c)
        j = self.i
        while j < len(self.s) and self.s[j].isascii() and self.s[j].isalpha():
            j += 1
        name = self.s[self.i:j]
        self.i = j
        col = self.col(start)
        if name in GREEK:
            return Char(GREEK[name], "ord", col)
        if name in SYMBOLS:
            return Char(SYMBOLS[name], "ord", col)
        if name in RELATIONS:
            return Char(RELATIONS[name], "rel", col)
        if name in BINARY:
            return Char(BINARY[name], "bin", col)
        if name in FUNCTIONS:
            return Word(name, col)
        if name in OPERATORS:
            return Operator(OPERATORS[name], col)
        if name == "up":
            g = self.group("\\up")
            text = self.plain_text(g)
            return Word(text, col)
        if name == "sqrt":
            return Root(self.group("\\sqrt"), col)
        if name == "frac":
            num = self.group("\\frac")
            den = self.group("\\frac{...}")
            return Frac(num, den, col)
        if name in STACKS:
            return self.stack(STACKS[name], name, col)
        raise NotationError(col, "unknown name '\\%s'" % name)

    def plain_text(self, g):
        out = []
        for x in g.items:
            if isinstance(x, Space):
                out.append(" ")
            elif isinstance(x, Char):
                out.append(x.c)
            else:
                raise NotationError(x.column if hasattr(x, "column") else g.column,
                                    "\\up{...} takes plain characters only")
        return "".join(out)

    def stack(self, fence, name, col):
        if self.peek() != "{":
            raise NotationError(self.col(), "expected '{' after \\%s" % name)
        open_at = self.i
        self.i += 1
        lines = []
        while True:
            line_at = self.i
            items = self.inner(open_at, lambda: self.sequence(stops=";"))
            if not any(not isinstance(x, Space) for x in items):
                raise NotationError(self.col(line_at), "an empty line in \\%s{...}" % name)
            lines.append(items)
            c = self.peek()
            if c == ";":
                self.i += 1
                continue
            if c == "}":
                self.i += 1
                if fence is not None and len(lines) < 2:
                    raise NotationError(col, "\\%s{...} joins two lines or more (split them with ';'); "
                                             "a single line needs no %s" % (name, fence))
                return Stack(fence, lines, col)
            raise NotationError(self.col(open_at), "'{' without a matching '}'")


def parse(src):
    items = Parser(src).parse()
    check_nesting(items)
    return items


def children(x):
    """The sequences and parts right inside x."""
    if isinstance(x, Group):
        return x.items
    if isinstance(x, Frac):
        return [x.num, x.den]
    if isinstance(x, Root):
        return [x.body]
    if isinstance(x, (Scripts, Operator)):
        return [y for y in (getattr(x, "base", None), x.sub, x.sup) if y is not None]
    if isinstance(x, Stack):
        return [y for line in x.lines for y in line]
    return []


def check_nesting(items):
    """Fractions of fractions (1/2/3/...) nest without a brace: no built-up part may lie deeper
    than the parser lets groups go. The leftmost part one level too deep is named. Walked without recursion,
    since recursion is what it guards."""
    todo = [(x, 0) for x in items]
    too_deep_at = None
    while todo:
        x, depth = todo.pop()
        inside = children(x)
        if inside and not isinstance(x, Group):
            depth += 1
            if depth > MOST_NESTED:
                column = x.base.column if isinstance(x, Scripts) else x.column
                too_deep_at = column if too_deep_at is None else min(too_deep_at, column)
                continue
        todo.extend((y, depth) for y in inside)
    if too_deep_at is not None:
        raise too_deep(too_deep_at)


# Layout

_cover = {}


def has_glyph(path, c):
    if path not in _cover:
        _cover[path] = FT2Font(path)
    return _cover[path].get_char_index(ord(c)) != 0


def face_for(c, upright):
    """The face a character is set in: letters italic, the rest upright; a character the
    Liberation face lacks comes from STIX, a Times-like face with the mathematical signs."""
    main, fallback = (F.RM, RM_FALLBACK) if upright or not c.isalpha() else (F.IT, IT_FALLBACK)
    if has_glyph(main, c):
        return main
    if has_glyph(fallback, c):
        return fallback
    return None


def check_glyphs(items):
    """Every character must be drawable: a NotationError names the first one that is not."""
    for x in walk(items):
        if isinstance(x, Char) and face_for(x.c, False) is None:
            raise NotationError(x.column, "no glyph for '%s' (U+%04X) in the formula faces" % (x.c, ord(x.c)))
        if isinstance(x, Word):
            for c in x.text:
                if c != " " and face_for(c, True) is None:
                    raise NotationError(x.column, "no glyph for '%s' (U+%04X) in the formula faces" % (c, ord(c)))


def walk(items):
    for x in items:
        yield x
        yield from walk(children(x))


def script_size(size):
    return max(SMALLEST_SCRIPT, int(round(size * 0.75)))


def gap(size, k):
    return max(1, int(round(size * k)))


class Piece:
    def __init__(self, ink, kind):
        self.ink, self.kind = ink, kind


def set_text(chars, size):
    """A run of characters as one piece of text, so that letters keep their own spacing."""
    return F.text("".join(ch.c for ch in chars), size, face=lambda c: face_for(c, False))


def sign(c, size):
    """A relation or binary sign; an arrow one-bit at text size loses its head, so it is set
    two pixels larger, as the built-in pictures do."""
    return F.glyphs(((c, face_for(c, True), 0, 0, size + 2 if c in "→⇒⇔" else None),), size)


def layout(items, size):
    """A sequence as one Ink: text runs, signs with space round them, and the built-up parts."""
    pieces = []
    run = []

    def flush():
        if run:
            pieces.append(Piece(set_text(run, size), "ord"))
            run.clear()

    prev_kind = None
    for x in items:
        if isinstance(x, Char) and x.kind == "ord":
            run.append(x)
            prev_kind = "ord"
            continue
        if isinstance(x, Char):
            kind = x.kind
            # a sign at the start, or after another sign or an opening bracket, is unary
            if kind == "bin" and (prev_kind in (None, "rel", "bin", "op") or
                                  (run and run[-1].c in "([,;")):
                run.append(Char(x.c, "ord", x.column))
                prev_kind = "ord"
                continue
            flush()
            pieces.append(Piece(sign(x.c, size), kind))
            prev_kind = kind
            continue
        if isinstance(x, Space):
            flush()
            pieces.append(Piece(None, "space"))
            continue
        if isinstance(x, Scripts) and isinstance(x.base, Char) and x.base.kind == "ord":
            run.append(x.base)
            base = set_text(run, size)
            run.clear()
            pieces.append(Piece(attach(base, x, size), "ord"))
            prev_kind = "ord"
            continue
        flush()
        ink, kind = node(x, size)
        pieces.append(Piece(ink, kind))
        prev_kind = kind
    flush()
    return join(pieces, size)


def join(pieces, size):
    """Pieces side by side on one baseline: relations get the widest space, binary signs less,
    big signs a little after them, and each written space a thin one."""
    out = []
    pending = 0
    last = None
    for p in pieces:
        if p.kind == "space":
            pending += gap(size, 0.25)
            continue
        if last is not None:
            if "rel" in (last.kind, p.kind):
                g = gap(size, 0.26)
            elif "bin" in (last.kind, p.kind):
                g = gap(size, 0.19)
            elif last.kind == "op":
                g = gap(size, 0.12)
            elif p.kind == "op":
                g = gap(size, 0.19)
            else:
                g = gap(size, 0.06)
            out.append(g + pending)
        out.append(p.ink)
        pending = 0
        last = p
    return F.hcat(out)


def attach(base, x, size):
    """Sub- and superscript after base: the superscript raised, the subscript lowered."""
    ss = script_size(size)
    parts = [(base, 0, 0)]
    if x.sup is not None:
        sup = layout_one(x.sup, ss)
        lift = int(round(size * 0.42))
        parts.append((sup, base.w + 1, base.base - lift - sup.base))
    if x.sub is not None:
        sub = layout_one(x.sub, ss)
        drop = int(round(size * 0.22))
        top = base.base + drop - sub.base
        if x.sup is not None:
            top = max(top, parts[-1][2] + parts[-1][0].h + 1)
        parts.append((sub, base.w, top))
    return F.place(parts, base.base)


def layout_one(x, size):
    if isinstance(x, Group):
        return layout(x.items, size)
    return layout([x], size)


def node(x, size):
    """A built-up part as (Ink, kind)."""
    if isinstance(x, Group):
        return layout(x.items, size), "ord"
    if isinstance(x, Word):
        return F.text(x.text, size, face=lambda c: face_for(c, True)), "ord"
    if isinstance(x, Frac):
        g = gap(size, 0.12)
        return F.frac(layout_one(x.num, size), layout_one(x.den, size), size, g), "ord"
    if isinstance(x, Root):
        return root(layout_one(x.body, size), size), "ord"
    if isinstance(x, Scripts):
        base, kind = node(x.base, size)
        return attach(base, x, size), kind
    if isinstance(x, Operator):
        return operator(x, size), "op"
    if isinstance(x, Stack):
        return stack(x, size), "ord"
    raise AssertionError("unknown node %r" % (x,))


def root(body, size):
    """The radical sign as tall as body and a gap above and below it, its bar over the whole body."""
    g = gap(size, 0.12)
    height = body.h + 2 * g + 1
    best = None
    for s in range(6, 200):
        sign = F.glyphs((("\u221a", F.RM, 0, 0, s),), s)
        if best is None or abs(sign.h - height) <= abs(best.h - height):
            best = sign
        if sign.h >= height:
            break
    sign = best
    # The sign's top meets the bar, which runs from the sign's top right end on past the body.
    right = int(np.nonzero(sign.a[0])[0].max())
    x_body = sign.w + g
    bar = F.Ink(np.full((1, x_body + body.w + g - right), 255, np.uint8), 0)
    return F.place([(sign, 0, 0), (bar, right, 0), (body, x_body, g + 1)], g + 1 + body.base)


def operator(x, size):
    ls = script_size(size)
    upper = layout_one(x.sup, ls) if x.sup is not None else None
    lower = layout_one(x.sub, ls) if x.sub is not None else None
    g = gap(size, 0.12)
    if x.kind == "int":
        return F.int_lim(int(round(size * 1.75)), size, upper, lower, g, g)
    if x.kind == "iint":
        sign = F.dbl_integral(int(round(size * 1.75)), size)
        return F.limits(sign, upper, lower, g, g, su=sign.w / 10.0, sl=-sign.w / 10.0)
    if x.kind == "sum":
        return F.limits(F.summation(int(round(size * 1.35)), size), upper, lower, g, g)
    word = F.text("lim", size, face=lambda c: F.RM)
    return F.limits(word, upper, lower, g, g)


def stack(x, size):
    lines = [layout(line, size) for line in x.lines]
    st = F.centred_on_axis(F.vstack(lines, gap(size, 0.45)), size)
    if x.fence is None:
        return st
    pad = gap(size, 0.1)
    if x.fence == "brace":
        fence = F.brace_fit(st.h + 2 * pad, size)
    else:
        fence = F.bracket(st.h + 2 * pad, size, arm=gap(size, 0.25))
    return F.hcat([fence, gap(size, 0.19), st])


def typeset(src, size):
    """The formula's ink (an Ink) at text size `size`; NotationError for a fault."""
    items = parse(src)
    check_glyphs(items)
    return layout(items, size)


# The picture


def step_number(n):
    """The bold step number [n] as the built-in pictures draw it: 13 rows, 14 columns for one
    digit and 7 more for each further digit."""
    digits = str(n)
    w = 14 + 7 * (len(digits) - 1)
    a = np.zeros((13, w), np.uint8)
    a[:, 0:2] = 255
    a[0, 0:3] = 255
    a[12, 0:3] = 255
    a[:, w - 2:w] = 255
    a[0, w - 3:w] = 255
    a[12, w - 3:w] = 255
    for k, d in enumerate(digits):
        for r, row in enumerate(F.DIGITS[d]):
            for c, ch in enumerate(row):
                if ch == "#":
                    a[1 + r, 4 + 7 * k + c] = 255
    return a


class FitError(Exception):
    pass


LONGEST_FORMULA = 1000


def picture(src, slot=None, step=None, size=16, smallest=SMALLEST_SIZE):
    """The formula as a grey picture (uint8 array, 0 black, 255 white) and the text size used.

    With a slot the picture has the slot's size and the formula the largest text size from
    `size` down to `smallest` that fits beside the step number; without one the picture is as
    large as the formula at `size` with the margins."""
    items = parse(src)
    if len(src) > LONGEST_FORMULA:
        # No slot holds more, and the work to set a formula grows with its length; reading it is cheap, so
        # a fault in its notation is still named where it stands.
        raise NotationError(LONGEST_FORMULA + 1, "a formula has at most %d characters; this one has %d" %
                            (LONGEST_FORMULA, len(src)))
    if all(isinstance(x, Space) for x in items):
        raise NotationError(1, "the formula is empty: it has only spaces")
    check_glyphs(items)
    try:
        return set_picture(items, slot, step, size, smallest)
    except (NotationError, FitError):
        raise
    except Exception as e:
        # The parser took the formula, but the setting cannot draw it (a character with no ink, a part
        # too large to build): a fault in the formula as the author sees it, never a traceback.
        raise NotationError(1, "this formula cannot be drawn: %s" % e) from e


def set_picture(items, slot, step, size, smallest):
    badge = step_number(step) if step is not None else None
    left = STEP_LEFT + badge.shape[1] + 5 if badge is not None else MARGIN + 3

    def fits(ink, w, h):
        return ink.w <= w - left - MARGIN and ink.h <= h - 2 * MARGIN

    if slot is None:
        ink = layout(items, size)
        w = left + ink.w + MARGIN
        h = max(ink.h + 2 * MARGIN, STEP_TOP + 13 + MARGIN if badge is not None else 0)
        chosen = size
        if max(w, h) > LARGEST_SIDE:
            raise FitError("the picture would be %d x %d pixels, and the player reads none larger than %d "
                           "a side" % (w, h, LARGEST_SIDE))
    else:
        w, h = SLOT_SIZES[slot]
        chosen = None
        for s in range(size, smallest - 1, -1):
            ink = layout(items, s)
            if fits(ink, w, h):
                chosen = s
                break
        if chosen is None:
            raise FitError("the formula does not fit slot %d (%d x %d): at text size %d it is %d x %d "
                           "pixels, and the slot has room for %d x %d" %
                           (slot, w, h, smallest, ink.w, ink.h, w - left - MARGIN, h - 2 * MARGIN))
    cov = np.zeros((h, w), np.uint8)
    y = (h - ink.h) // 2
    cov[y:y + ink.h, left:left + ink.w] = ink.a
    if badge is not None:
        sub = cov[STEP_TOP:STEP_TOP + 13, STEP_LEFT:STEP_LEFT + badge.shape[1]]
        np.maximum(sub, badge, out=sub)
    grey = np.where(cov >= 128, 0, 255).astype(np.uint8)
    return grey, chosen
