#!/usr/bin/python3
"""Writes the shipped lesson Dode/Dode.tvk, "Двойной интеграл", from the page descriptions below.

The player reads the lesson as Windows-1251 bytes, one token a line; this script holds the lesson in
UTF-8, encodes it strictly (a character the code page lacks is an error here, not a '?' on screen) and
ends every line with CR LF. Both this script and its output are committed; the build never runs it,
and the test shipped_lesson_is_generated checks that the two agree.

Usage: build_lesson.py [--out FILE]   write the lesson (default: the repository's Dode/Dode.tvk)
       build_lesson.py --check FILE   exit 1 unless FILE holds exactly what this script writes
"""

import argparse
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUT = os.path.normpath(os.path.join(HERE, "..", "..", "Dode", "Dode.tvk"))

# Every command word of the player. A text parameter equal to one of them would run that command too.
KEYWORDS = {"Line", "Rectangle", "Pause", "Stop", "Clear", "Memo", "MemoAdd", "Text", "Autors"}
KEYWORDS |= {"Im%d%s" % (n, v) for n in range(1, 23) for v in "VN"}

# The stage's geometry in client pixels: pictures stay on the surface left of the text panel or in the
# strip below it, clear of the player's controls.
SURFACE_W, SURFACE_H = 392, 465
SLOT_SIZES = {
    1: (129, 105), 2: (129, 105), 3: (153, 57), 4: (169, 65), 5: (89, 57), 6: (353, 73), 7: (337, 73),
    8: (129, 105), 9: (257, 65), 10: (145, 105), 11: (129, 105), 12: (129, 105), 13: (273, 65),
    14: (265, 73), 15: (121, 65), 16: (129, 57), 17: (113, 113), 18: (129, 41), 19: (161, 105),
    20: (161, 65), 21: (297, 65), 22: (129, 57),
}



def bgr(red, green, blue):
    """A colour as the player takes it: 0x00BBGGRR, red in the lowest byte."""
    return (blue << 16) | (green << 8) | red


def hex_colour(colour):
    return "$%06X" % colour


BLACK = bgr(0, 0, 0)
GREY = bgr(150, 150, 150)
RED = bgr(220, 0, 0)
BLUE = bgr(0, 0, 230)
DARK_BLUE = bgr(0, 0, 140)
GREEN = bgr(0, 140, 0)
ORANGE = bgr(230, 110, 0)
GRID = bgr(120, 160, 230)
HATCH_BLUE = bgr(130, 170, 240)
HATCH_GREEN = bgr(40, 160, 40)
LIGHT_CYAN = bgr(110, 220, 235)
PIECE = bgr(255, 215, 90)
CARD = bgr(255, 250, 220)
SQUARE = bgr(255, 230, 190)
SQUARE_HATCH = bgr(245, 180, 110)

PANEL_SIZE = 10  # points; about 55 characters a line, 31 lines in the panel's height
NBSP = "\u00a0"


def panel_text(text):
    """The panel wraps at blanks. No-break spaces keep "x = a", "a <= x" and "f(x, y)" together, and
    put a minus, a plus or a dash at the end of a line rather than at the start of the next one (the
    panel breaks after a minus even before a no-break space, so a formula may break there, as in
    print). A "~" in the sources is a no-break space too."""
    for sign in ("=", "<="):
        text = text.replace(" %s " % sign, NBSP + sign + NBSP)
    for sign in ("-", "+", "—"):
        text = text.replace(" %s " % sign, NBSP + sign + " ")
    for pair_end in (", y)", ", Bi)", "; 8)", "; 0)"):
        text = text.replace(pair_end, pair_end.replace(" ", NBSP))
    return text.replace("~", NBSP)


class Lesson:
    """The script as a list of lines, one command with its parameters at a time."""

    def __init__(self):
        self.lines = []
        self.shown = set()

    def _emit(self, *tokens):
        for token in tokens:
            self.lines.append(str(token))

    def _text(self, text):
        if text in KEYWORDS:
            raise ValueError("a text equal to a command word runs that command too: %r" % text)
        if "\r" in text or "\n" in text:
            raise ValueError("a script line cannot hold a line break: %r" % text)
        text.encode("cp1251")  # raises on a character the code page lacks
        return text

    def line(self, x1, y1, x2, y2, width=1, colour=BLACK):
        if not all(0 <= x < SURFACE_W for x in (x1, x2)) or not all(0 <= y < SURFACE_H for y in (y1, y2)):
            raise ValueError("a line leaves the surface: %d, %d to %d, %d" % (x1, y1, x2, y2))
        self._emit("Line", x1, y1, x2, y2, width, hex_colour(colour))

    def rectangle(self, x1, y1, x2, y2, fill, colour, border):
        if not (0 <= x1 < x2 <= SURFACE_W and 0 <= y1 < y2 <= SURFACE_H):
            raise ValueError("a rectangle leaves the surface: %d, %d to %d, %d" % (x1, y1, x2, y2))
        self._emit("Rectangle", x1, y1, x2, y2, fill, hex_colour(colour), border)

    def text(self, x, y, text, colour=BLACK):
        self._emit("Text", x, y, hex_colour(colour), self._text(text))

    def memo(self, text, size=PANEL_SIZE):
        self._emit("Memo", size, self._text(panel_text(text)))

    def memo_add(self, text="", size=PANEL_SIZE):
        self._emit("MemoAdd", size, self._text(panel_text(text)))

    def show(self, slot, x, y):
        width, height = SLOT_SIZES[slot]
        on_surface = x >= 0 and y >= 0 and x + width <= SURFACE_W and y + height <= SURFACE_H
        below_panel = x >= 0 and y >= SURFACE_H and x + width <= 520 and y + height <= 600
        if not (on_surface or below_panel):
            raise ValueError("slot %d at %d, %d is not in a safe area" % (slot, x, y))
        self._emit("Im%dV" % slot, x, y)
        self.shown.add(slot)

    def hide(self, *slots):
        for slot in slots:
            self._emit("Im%dN" % slot)
            self.shown.discard(slot)

    def hide_all(self):
        self.hide(*sorted(self.shown))

    def pause(self):
        self._emit("Pause")

    def clear(self):
        self._emit("Clear")

    def autors(self):
        self._emit("Autors")

    def stop(self):
        self._emit("Stop")

    # Drawings made of the commands above.

    def polyline(self, points, width=1, colour=BLACK):
        for (x1, y1), (x2, y2) in zip(points, points[1:]):
            self.line(x1, y1, x2, y2, width, colour)

    def arrow(self, x1, y1, x2, y2, width=1, colour=BLACK):
        """A line with a head at (x2, y2), for axes."""
        self.line(x1, y1, x2, y2, width, colour)
        length = math.hypot(x2 - x1, y2 - y1)
        ux, uy = (x2 - x1) / length, (y2 - y1) / length
        for side in (1, -1):
            hx = round(x2 - 8 * ux + side * 3 * uy)
            hy = round(y2 - 8 * uy - side * 3 * ux)
            self.line(x2, y2, hx, hy, width, colour)

    def axes(self, origin, left, right, top, bottom, names=("x", "y")):
        """Coordinate axes through `origin`, from `left` to `right` and from `bottom` up to `top`."""
        ox, oy = origin
        self.arrow(left, oy, right, oy)
        self.arrow(ox, bottom, ox, top)
        self.text(right - 8, oy + 5, names[0])
        self.text(ox + 7, top - 2, names[1])
        self.text(ox - 10, oy + 3, "0")

    def dot(self, x, y, colour=BLACK):
        self.line(x - 1, y, x + 1, y, 4, colour)


class Plane:
    """Maps plane coordinates to surface pixels: `origin` is where (0, 0) lies, `unit` pixels a unit."""

    def __init__(self, origin, unit):
        self.ox, self.oy = origin
        self.unit = unit

    def __call__(self, x, y):
        return (round(self.ox + x * self.unit), round(self.oy - y * self.unit))

    def px(self, x):
        return round(self.ox + x * self.unit)

    def py(self, y):
        return round(self.oy - y * self.unit)


def card(lesson):
    """A pale card with a hatched band at its top and bottom. The bands leave the brush hatched, so
    the texts written on the card after them paint no white box behind their letters."""
    lesson.line(40, 60, 352, 60, 2, DARK_BLUE)  # the card's border colour
    lesson.rectangle(40, 60, 353, 300, 1, CARD, 2)
    lesson.rectangle(40, 60, 353, 76, 3, DARK_BLUE, 2)
    lesson.rectangle(40, 284, 353, 300, 3, DARK_BLUE, 2)


def title_page(lesson):
    lesson.clear()
    card(lesson)
    lesson.text(140, 100, "ДВОЙНОЙ ИНТЕГРАЛ", DARK_BLUE)
    lesson.line(80, 125, 312, 125, 1, DARK_BLUE)
    lesson.text(95, 150, "Урок для самостоятельного изучения")
    lesson.text(90, 190, "Понятие и вычисление двойного интеграла,")
    lesson.text(110, 208, "три примера с решениями")
    lesson.memo("ДВОЙНОЙ ИНТЕГРАЛ")
    lesson.memo_add()
    lesson.memo_add("План урока:")
    lesson.memo_add("1. Понятие двойного интеграла.")
    lesson.memo_add("2. Двойной интеграл по прямоугольнику.")
    lesson.memo_add("3. Область между двумя кривыми.")
    lesson.memo_add("4. Пример 1: объём параллелепипеда.")
    lesson.memo_add("5. Пример 2: площадь фигуры.")
    lesson.memo_add("6. Пример 3: объём под поверхностью.")
    lesson.memo_add()
    lesson.memo_add("Урок останавливается после каждого шага, чтобы можно было прочитать текст и "
                    "рассмотреть рисунок. Чтобы продолжить, нажмите кнопку «->» или клавишу Enter. "
                    "Ползунок «Скорость просмотра» задаёт темп показа.")
    # The restart button clears nothing: pictures shown when a student starts over go now.
    lesson.hide(*range(1, 23))
    lesson.pause()


def idea_pages(lesson):
    # Left: the region P on the plane xOy. Right: the same region cut into pieces by a grid that shows
    # through the picture's white inside.
    lesson.clear()
    region_at = (20, 38)
    cut_at = (236, 38)
    lesson.arrow(12, 152, 190, 152)
    lesson.arrow(14, 160, 14, 22)
    lesson.text(182, 157, "x")
    lesson.text(20, 14, "y")
    lesson.text(5, 155, "0")
    lesson.memo("1. ПОНЯТИЕ ДВОЙНОГО ИНТЕГРАЛА")
    lesson.memo_add()
    lesson.show(1, *region_at)
    lesson.text(region_at[0] + 55, region_at[1] + 48, "P")
    lesson.memo_add("Задача об объёме. На плоскости xOy дана замкнутая ограниченная область P "
                    "(рисунок слева), и на ней задана неотрицательная непрерывная функция z = f(x, y).")
    lesson.memo_add("Рассмотрим тело, ограниченное снизу областью P, сверху — поверхностью z = f(x, y), "
                    "а с боков — цилиндрической поверхностью, образующие которой параллельны оси Oz. "
                    "Такое тело называют цилиндрическим. Как найти его объём~V?")
    lesson.pause()

    lesson.show(2, *cut_at)
    left, top = cut_at[0] + 2, cut_at[1] + 2
    step = 12
    for k in range(11):
        lesson.line(left + k * step, top, left + k * step, top + 8 * step, 1, GRID)
    for k in range(9):
        lesson.line(left, top + k * step, left + 10 * step, top + k * step, 1, GRID)
    # One piece P_i, well inside the outline, with its point (A_i, B_i).
    px, py = left + 4 * step, top + 4 * step
    lesson.line(px, py, px + step, py, 1, GRID)
    lesson.rectangle(px, py, px + step + 1, py + step + 1, 1, PIECE, 1)
    lesson.dot(px + 5, py + 6, RED)
    lesson.text(px + step + 4, py + 1, "Pi")
    lesson.text(cut_at[0] + 2, cut_at[1] + 112, "P разбита на n частей")
    lesson.memo_add()
    lesson.memo_add("Разобьём область P сеткой прямых на n малых частей (рисунок справа). Части и их "
                    "площади обозначим P1, P2, ..., Pn. В каждой части Pi выберем произвольную точку "
                    "(Ai, Bi) — она отмечена красным.")
    lesson.pause()

    lesson.show(3, 20, 185)
    lesson.memo_add()
    lesson.memo_add("Над частью Pi тело мало отличается от прямого столбика с основанием Pi и высотой "
                    "F(Ai, Bi) — значением функции f в точке (Ai, Bi); объём такого столбика равен "
                    "F(Ai, Bi)·Pi. Сумма объёмов всех столбиков приближённо равна объёму тела [1]. "
                    "Эта сумма называется интегральной.")
    lesson.pause()

    lesson.memo("1. ПОНЯТИЕ ДВОЙНОГО ИНТЕГРАЛА")
    lesson.memo_add()
    lesson.memo_add("Чем мельче части, тем точнее сумма [1]. Будем неограниченно увеличивать число "
                    "частей n так, чтобы наибольший из диаметров частей стремился к нулю. В пределе "
                    "получим точное значение объёма [2].")
    lesson.show(4, 20, 255)
    lesson.pause()

    lesson.show(5, 20, 345)
    lesson.show(8, 236, 330)
    lesson.text(290, 438, "(P)")
    lesson.memo_add()
    lesson.memo_add("Определение. Если предел [2] существует и не зависит ни от способа разбиения "
                    "области P на части, ни от выбора точек (Ai, Bi), то он называется двойным "
                    "интегралом от функции f(x, y) по области P и обозначается так, как в формуле [3].")
    lesson.memo_add("Здесь P — область интегрирования (на рисунке внизу она закрашена целиком), "
                    "f(x, y) — подынтегральная функция, dp~— элемент площади.")
    lesson.pause()

    lesson.memo_add()
    lesson.memo_add("Геометрический смысл: для неотрицательной функции f(x, y) двойной интеграл равен "
                    "объёму цилиндрического тела над областью P, а при f(x, y) = 1 — площади самой "
                    "области P.")
    lesson.pause()
    lesson.hide_all()


def rectangle_pages(lesson):
    lesson.clear()
    origin = (40, 262)
    a, b, c, d = 110, 330, 212, 72  # pixel places of x = a, x = b, y = c, y = d
    lesson.axes(origin, 15, 382, 14, 282)
    # The axes leave the pen black: the rectangle's border.
    lesson.rectangle(a, d, b + 1, c + 1, 2, HATCH_BLUE, 2)
    for x in (a, b):
        lesson.line(x, c + 2, x, origin[1], 1, GREY)
    for y in (c, d):
        lesson.line(origin[0], y, a - 2, y, 1, GREY)
    lesson.text(a - 3, origin[1] + 4, "a")
    lesson.text(b - 3, origin[1] + 4, "b")
    lesson.text(origin[0] - 12, c - 7, "c")
    lesson.text(origin[0] - 12, d - 7, "d")
    lesson.text(a - 12, c + 3, "P")
    lesson.text(b + 4, c + 3, "Q")
    lesson.text(b + 4, d - 14, "T")
    lesson.text(a - 12, d - 14, "R")
    lesson.memo("2. ДВОЙНОЙ ИНТЕГРАЛ ПО ПРЯМОУГОЛЬНИКУ")
    lesson.memo_add()
    lesson.memo_add("Двойной интеграл вычисляют, сводя его к двум обычным (однократным) интегралам.")
    lesson.memo_add()
    lesson.memo_add("Пусть область интегрирования — прямоугольник PQTR со сторонами, параллельными "
                    "осям координат (на рисунке он заштрихован). Его стороны лежат на прямых x = a, "
                    "x = b, y = c, y = d, то есть в нём a <= x <= b, c <= y <= d.")
    lesson.pause()

    fixed_x = 215
    lesson.line(fixed_x, c, fixed_x, d, 3, RED)
    lesson.text(fixed_x - 3, origin[1] + 4, "x", RED)
    lesson.show(6, 10, 296)
    lesson.memo_add()
    lesson.memo_add("Первый порядок (верхняя формула). Зафиксируем x на отрезке [a, b] и вычислим "
                    "внутренний интеграл от f(x, y) по y от~c до~d, считая x постоянным: это "
                    "интегрирование вдоль красного отрезка. Получится функция от x; её интегрируем "
                    "по x от~a до~b.")
    lesson.pause()

    fixed_y = 150
    lesson.line(a, fixed_y, b, fixed_y, 3, GREEN)
    lesson.text(origin[0] - 12, fixed_y - 7, "y", GREEN)
    lesson.show(7, 10, 382)
    lesson.memo_add()
    lesson.memo_add("Второй порядок (нижняя формула). Можно поступить наоборот: при постоянном y "
                    "проинтегрировать по x от~a до~b (вдоль зелёного отрезка), а затем результат — "
                    "по y от~c до~d.")
    lesson.memo_add("Для непрерывной функции оба порядка дают одно и то же число; выбирают тот, в "
                    "котором интегралы проще.")
    lesson.pause()
    lesson.hide_all()


def curves_pages(lesson):
    lesson.clear()
    origin = (40, 262)
    a, b = 100, 320
    lesson.axes(origin, 15, 382, 14, 282)

    def upper(x):
        t = (x - a) / (b - a)
        return round(118 - 48 * math.sin(math.pi * t) + 22 * t)

    def lower(x):
        t = (x - a) / (b - a)
        return round(218 - 28 * math.sin(math.pi * t) - 12 * t)

    # Hatch first, then the boundary over it.
    for x in range(a + 10, b, 10):
        lesson.line(x, upper(x) + 2, x, lower(x) - 1, 1, LIGHT_CYAN)
    xs = list(range(a, b + 1, 20))
    lesson.polyline([(x, upper(x)) for x in xs], 2, RED)
    lesson.polyline([(x, lower(x)) for x in xs], 2, GREEN)
    for x in (a, b):
        lesson.line(x, upper(x), x, lower(x), 1, BLACK)
        lesson.line(x, lower(x) + 2, x, origin[1], 1, GREY)
    lesson.text(a - 3, origin[1] + 4, "a")
    lesson.text(b - 3, origin[1] + 4, "b")
    lesson.text(118, 60, "y = f2(x)", RED)
    lesson.text(140, lower(140) + 8, "y = f1(x)", GREEN)
    lesson.text(175, 160, "C")
    lesson.memo("3. ОБЛАСТЬ МЕЖДУ ДВУМЯ КРИВЫМИ")
    lesson.memo_add()
    lesson.memo_add("Пусть область C ограничена слева и справа прямыми x = a и x = b, снизу — кривой "
                    "y = f1(x), сверху — кривой y = f2(x), причём f1(x) <= f2(x) при всех x из [a, b]. "
                    "Каждая прямая, параллельная оси Oy, пересекает границу такой области не более "
                    "чем в двух точках.")
    lesson.pause()

    fixed_x = 255
    lesson.line(fixed_x, upper(fixed_x), fixed_x, lower(fixed_x), 3, ORANGE)
    lesson.line(fixed_x, lower(fixed_x) + 3, fixed_x, origin[1], 1, GREY)
    lesson.text(fixed_x - 3, origin[1] + 4, "x", ORANGE)
    lesson.show(9, 10, 300)
    lesson.memo_add()
    lesson.memo_add("Тогда двойной интеграл сводится к повторному [1]. При каждом x из [a, b] "
                    "внутренний интеграл берут по y вдоль отрезка (он выделен оранжевым) от нижней "
                    "границы f1(x) до верхней f2(x); результат интегрируют по x от~a до~b.")
    lesson.memo_add()
    lesson.memo_add("Прямоугольник — частный случай такой области: f1(x) = c, f2(x) = d.")
    lesson.pause()
    lesson.hide_all()


def box_sketch(lesson):
    """The body of example 1 in an oblique view: edges 8 by 6 by 5, 9 pixels a unit."""
    left, bottom, unit = 292, 352, 9
    width, height, depth = 8 * unit, 5 * unit, 19  # the 6 along y, drawn at 45 degrees and shortened
    front = [(left, bottom), (left + width, bottom), (left + width, bottom - height), (left, bottom - height)]
    back = [(x + depth, y - depth) for x, y in front]
    # The hidden edges first, thin and grey, so the visible ones lie over them.
    for a, b in ((back[0], back[1]), (back[0], back[3]), (front[0], back[0])):
        lesson.line(*a, *b, 1, GREY)
    lesson.polyline(front + front[:1], 2, DARK_BLUE)
    for corner in (1, 2, 3):
        lesson.line(*front[corner], *back[corner], 2, DARK_BLUE)
    lesson.polyline([back[1], back[2], back[3]], 2, DARK_BLUE)
    lesson.text(left + width // 2 - 3, bottom + 4, "8")
    lesson.text(left + width + depth // 2 + 6, bottom - depth // 2 - 10, "6")
    lesson.text(left - 10, bottom - height // 2 - 6, "5")


def example_volume_240(lesson):
    lesson.clear()
    plane = Plane((40, 252), 28)
    lesson.axes(plane(0, 0), 15, 382, 14, 272)
    for k in range(1, 12):
        lesson.line(plane.px(k), plane.py(0) - 2, plane.px(k), plane.py(0) + 3)
    for k in range(1, 9):
        lesson.line(plane.px(0) - 2, plane.py(k), plane.px(0) + 3, plane.py(k))
    # The ticks leave the pen black: the rectangle's border.
    x1, y1 = plane(2, 7)
    x2, y2 = plane(10, 1)
    lesson.rectangle(x1, y1, x2 + 1, y2 + 1, 3, HATCH_GREEN, 2)
    for value in (2, 10):
        lesson.text(plane.px(value) - 3 * len(str(value)), plane.py(0) + 5, str(value))
    for value in (1, 7):
        lesson.text(plane.px(0) - 12, plane.py(value) - 7, str(value))
    lesson.text(plane.px(5.5), plane.py(4.3), "P")
    lesson.text(plane.px(3), plane.py(7) - 18, "сверху плоскость z = 5")
    lesson.memo("ПРИМЕР 1. ОБЪЁМ ПАРАЛЛЕЛЕПИПЕДА")
    lesson.memo_add()
    lesson.memo_add("Вычислить объём тела, ограниченного снизу плоскостью xOy, сверху — плоскостью "
                    "z = 5, а с боков — плоскостями x = 2, x = 10, y = 1, y = 7.")
    lesson.pause()

    lesson.show(16, 10, 283)
    lesson.memo_add()
    lesson.memo_add("Решение. Основание тела — прямоугольник P: 2 <= x <= 10, 1 <= y <= 7 (на рисунке "
                    "заштрихован). Над каждой точкой P высота тела равна 5, то есть f(x, y) = 5, и "
                    "объём равен двойному интегралу [1].")
    lesson.pause()

    lesson.show(13, 10, 345)
    lesson.memo_add()
    lesson.memo_add("Сводим его к повторному интегралу:")
    lesson.memo_add("внутренний — от 5 по y от 1 до 7: 5·7 - 5·1 = 30;")
    lesson.memo_add("внешний — от 30 по x от 2 до 10: 30·10 - 30·2 = 240.")
    lesson.pause()

    lesson.show(18, 10, 418)
    box_sketch(lesson)
    lesson.memo_add()
    lesson.memo_add("Ответ [2]: V = 240 куб.~ед.")
    lesson.memo_add("Проверка: тело — прямоугольный параллелепипед с рёбрами 10 - 2 = 8, 7 - 1 = 6 и 5, "
                    "его объём 8·6·5 = 240 (рисунок справа).")
    lesson.pause()
    lesson.hide_all()


def example_area_64_3(lesson):
    lesson.clear()
    plane = Plane((160, 192), 20)
    lesson.axes(plane(0, 0), 14, 244, 6, 246)
    for k in range(-7, 4):
        if k:
            lesson.line(plane.px(k), plane.py(0) - 2, plane.px(k), plane.py(0) + 3)
    for k in range(-2, 10):
        if k:
            lesson.line(plane.px(0) - 2, plane.py(k), plane.px(0) + 3, plane.py(k))

    def parabola(x):
        return x * x / 4 - 1

    def straight(x):
        return 2 - x

    # The line y = 2 - x and the parabola y = x^2/4 - 1, as far as the axes reach.
    lesson.line(*plane(-6.9, straight(-6.9)), *plane(3, straight(3)), 2, RED)
    xs = [-6.3 + 0.3 * k for k in range(32)]
    lesson.polyline([plane(x, parabola(x)) for x in xs], 2, BLUE)
    lesson.text(plane.px(-2.6), plane.py(6.2), "y = 2 - x", RED)
    lesson.text(plane.px(0.4), plane.py(-1.2), "y = x^2/4 - 1", BLUE)
    lesson.memo("ПРИМЕР 2. ПЛОЩАДЬ ФИГУРЫ")
    lesson.memo_add()
    lesson.memo_add("Вычислить площадь фигуры, ограниченной прямой y = 2 - x (красная) и параболой "
                    "y = x^2/4 - 1 (синяя).")
    lesson.memo_add("Площадь фигуры P равна двойному интегралу от функции f(x, y) = 1 по P. Сначала "
                    "найдём пределы интегрирования.")
    lesson.pause()

    lesson.show(10, 10, 258)
    lesson.memo_add()
    lesson.memo_add("Линии пересекаются в точках, координаты которых — решения системы [1].")
    lesson.pause()

    lesson.show(11, 175, 258)
    for x in (-6, 2):
        lesson.dot(*plane(x, straight(x)))
    lesson.text(plane.px(-6) + 6, plane.py(8) - 2, "(-6; 8)")
    lesson.text(plane.px(2) + 4, plane.py(0) - 16, "(2; 0)")
    lesson.memo_add("Приравняем правые части:")
    lesson.memo_add("2 - x = x^2/4 - 1, то есть x^2 + 4x - 12 = 0;")
    lesson.memo_add("корни x = -6 и x = 2, а y = 2 - x равен 8 и 0.")
    lesson.memo_add("Решения системы [2]: точки (-6; 8) и (2; 0) — они отмечены на графике.")
    lesson.pause()

    lesson.show(12, 258, 14)
    lesson.memo_add()
    lesson.memo_add("Фигура P (справа) лежит между этими точками: x меняется от -6 до 2. Сверху её "
                    "ограничивает прямая, снизу — парабола.")
    lesson.pause()

    for x10 in range(-55, 20, 5):
        x = x10 / 10
        lesson.line(*plane(x, straight(x) - 0.12), *plane(x, parabola(x) + 0.12), 1, LIGHT_CYAN)
    lesson.line(*plane(-2, straight(-2)), *plane(-2, parabola(-2)), 3, ORANGE)
    lesson.show(17, 258, 14)
    lesson.hide(12)
    lesson.memo_add("При каждом x из [-6; 2] точка фигуры поднимается по y от параболы x^2/4 - 1 до "
                    "прямой 2 - x (оранжевый отрезок при x = -2: от 0 до 4).")
    lesson.pause()

    lesson.hide(10, 11)
    lesson.memo("ПРИМЕР 2. ПЛОЩАДЬ ФИГУРЫ (окончание)")
    lesson.memo_add()
    lesson.show(14, 10, 262)
    lesson.memo_add("Записываем площадь двойным интегралом и сводим его к повторному [1].")
    lesson.memo_add()
    lesson.memo_add("Внутренний интеграл — по y от x^2/4 - 1 до 2 - x; он равен длине "
                    "вертикального отрезка:")
    lesson.memo_add("(2 - x) - (x^2/4 - 1) = 3 - x - x^2/4.")
    lesson.memo_add()
    lesson.memo_add("Внешний интеграл — от этой функции по x от -6 до 2. Первообразная:")
    lesson.memo_add("F(x) = 3x - x^2/2 - x^3/12;")
    lesson.memo_add("F(2) = 6 - 2 - 2/3 = 10/3;")
    lesson.memo_add("F(-6) = -18 - 18 + 18 = -18;")
    lesson.memo_add("S = F(2) - F(-6) = 10/3 + 18 = 64/3.")
    lesson.pause()

    lesson.show(15, 10, 350)
    lesson.memo_add()
    lesson.memo_add("Ответ [2]: S = 64/3 = 21~1/3 кв.~ед.")
    lesson.pause()
    lesson.hide_all()


def example_volume_13_1_3(lesson):
    lesson.clear()
    plane = Plane((100, 138), 58)
    x1, y1 = plane(-1, 1)
    x2, y2 = plane(1, -1)
    lesson.line(x1, y1, x2, y1, 1, ORANGE)  # the square's border colour
    lesson.rectangle(x1, y1, x2 + 1, y2 + 1, 1, SQUARE, 2)
    # A hatch over the fill; it also leaves the brush hatched, so the labels paint no white box.
    lesson.rectangle(x1, y1, x2 + 1, y2 + 1, 3, SQUARE_HATCH, 2)
    lesson.axes(plane(0, 0), 14, 196, 20, 230)
    for value in (-1, 1):
        lesson.line(plane.px(value), plane.py(0) - 2, plane.px(value), plane.py(0) + 3)
        lesson.line(plane.px(0) - 2, plane.py(value), plane.px(0) + 3, plane.py(value))
    lesson.text(plane.px(-1) - 14, plane.py(0) + 4, "-1")
    lesson.text(plane.px(1) + 3, plane.py(0) + 4, "1")
    lesson.text(plane.px(0) + 5, plane.py(1) - 14, "1")
    lesson.text(plane.px(0) + 5, plane.py(-1) + 2, "-1")
    lesson.text(plane.px(-0.6), plane.py(0.6), "P")
    lesson.show(19, 218, 30)
    lesson.text(232, 142, "z = 4 - x^2 - y^2")
    lesson.memo("ПРИМЕР 3. ОБЪЁМ ПОД ПОВЕРХНОСТЬЮ")
    lesson.memo_add()
    lesson.memo_add("Вычислить объём тела, ограниченного снизу квадратом P: -1 <= x <= 1, "
                    "-1 <= y <= 1 плоскости xOy (рисунок слева), сверху — поверхностью "
                    "z = 4 - x^2 - y^2 (рисунок справа), с боков — плоскостями x = -1, x = 1, "
                    "y = -1, y = 1.")
    lesson.pause()

    lesson.show(20, 10, 252)
    lesson.memo_add()
    lesson.memo_add("Объём равен двойному интегралу от f(x, y) = 4 - x^2 - y^2 по квадрату P [1]. "
                    "Над квадратом функция положительна: от 2 в его вершинах до 4 в центре.")
    lesson.pause()

    lesson.show(21, 10, 330)
    lesson.memo_add()
    lesson.memo_add("Сводим к повторному [2]. Внутренний интеграл — по x от -1 до 1 при постоянном y. "
                    "Первообразная по x:")
    lesson.memo_add("4x - x^3/3 - y^2·x.")
    lesson.memo_add("Она нечётна по x, поэтому её приращение от -1 до 1 равно удвоенному значению "
                    "при x = 1:")
    lesson.memo_add("2(4 - 1/3 - y^2) = 22/3 - 2y^2.")
    lesson.memo_add("Внешний интеграл — по y от -1 до 1; первообразная 22y/3 - 2y^3/3 тоже нечётна:")
    lesson.memo_add("2(22/3 - 2/3) = 40/3 = 13~1/3.")
    lesson.pause()

    lesson.show(22, 10, 402)
    lesson.memo_add()
    lesson.memo_add("Ответ: V = 13~1/3 куб.~ед.")
    lesson.memo_add("Проверка по слагаемым: число 4 по квадрату площади 4 даёт 16, а x^2 и y^2 дают "
                    "по 4/3; 16 - 4/3 - 4/3 = 13~1/3.")
    lesson.pause()
    lesson.hide_all()


def ending(lesson):
    lesson.clear()
    card(lesson)
    lesson.text(150, 110, "УРОК ОКОНЧЕН", DARK_BLUE)
    lesson.line(80, 135, 312, 135, 1, DARK_BLUE)
    lesson.text(115, 165, "Спасибо за внимание!")
    lesson.text(70, 215, "Кнопка «В начало» начинает урок снова.")
    lesson.memo("ИТОГИ УРОКА")
    lesson.memo_add()
    lesson.memo_add("1. Двойной интеграл — предел интегральных сумм по частям области. Для "
                    "неотрицательной функции он равен объёму цилиндрического тела, для f(x, y) = 1 — "
                    "площади области.")
    lesson.memo_add()
    lesson.memo_add("2. По прямоугольнику a <= x <= b, c <= y <= d двойной интеграл равен повторному, "
                    "в любом порядке интегрирования.")
    lesson.memo_add()
    lesson.memo_add("3. По области между кривыми y = f1(x) и y = f2(x) внутренний интеграл берут по y "
                    "от f1(x) до f2(x), внешний — по x от a до b.")
    lesson.memo_add()
    lesson.memo_add("4. Пределы внутреннего интеграла могут зависеть от внешней переменной, пределы "
                    "внешнего — всегда числа.")
    lesson.pause()

    lesson.memo_add()
    lesson.memo_add("Урок окончен. Спасибо за внимание! Кнопка «В начало» начинает его снова, "
                    "«Выход» закрывает программу.")
    lesson.autors()
    lesson.stop()


def build():
    lesson = Lesson()
    title_page(lesson)
    idea_pages(lesson)
    rectangle_pages(lesson)
    curves_pages(lesson)
    example_volume_240(lesson)
    example_area_64_3(lesson)
    example_volume_13_1_3(lesson)
    ending(lesson)
    return "".join(line + "\r\n" for line in lesson.lines).encode("cp1251")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", default=DEFAULT_OUT, help="the file to write (default: %(default)s)")
    parser.add_argument("--check", metavar="FILE", help="compare FILE with the lesson instead of writing")
    args = parser.parse_args(argv)
    data = build()
    if args.check:
        with open(args.check, "rb") as shipped:
            if shipped.read() != data:
                sys.exit("%s differs from what %s writes; run it again" % (args.check, __file__))
        return
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    with open(args.out, "wb") as out:
        out.write(data)
    print("wrote %s: %d lines, %d bytes" % (args.out, data.count(b"\r\n"), len(data)))


if __name__ == "__main__":
    main()
