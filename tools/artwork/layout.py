"""Where everything sits on the panel, in panel units (760 x 470, y down, two pixels per unit).

The rectangles of the moving parts are the editor's; the printed and fixed parts are placed around
them. scene.pov gets the same numbers through the include file that write_pov_include() writes.
"""

PANEL_W, PANEL_H = 760, 470
PX = 2                      # pixels per panel unit in the artwork

# Rectangles the editor draws the moving parts into (x, y, w, h).
RECT = {
    "drive":  (96.5, 266.5, 106, 97.5),
    "output": (564.5, 266.5, 106, 97.5),
    "tape":   (63.5, 89.5, 166.5, 49),
    "source": (280.5, 336, 57.5, 34),
    "load":   (436.5, 336, 57.5, 35),
    "mod":    (398, 211.5, 29.5, 62.5),
    "glow":   (265, 179.5, 163, 110.5),
    "lamp":   (578, 77.5, 72, 71),
    "help":   (658, 10, 22, 26),
    "power":  (688, 10, 62, 26),
}


def centre(name):
    x, y, w, h = RECT[name]
    return (x + w / 2, y + h / 2)


# Fixed parts of the box.
TOP_BAR_H = 46
BAR_DARK = (0x1D, 0x21, 0x27)
PLATE = (34, 60, 726, 392)                      # left, top, right, bottom
PLATE_SCREWS = [(48, 74, 17), (712, 74, -31), (48, 378, 62), (712, 378, 8)]   # x, y, slot angle (deg)
NAMEPLATE = (290, 78, 470, 142)
MODPLATE = (262, 166, 490, 302)
MODPLATE_SCREWS = [(270, 174, 40), (482, 174, -12), (270, 294, 75), (482, 294, 21)]
GRILLE = (278, 197, 390, 277)                   # slots run horizontally
GRILLE_PITCH = 6.0                              # one slat and one slot
GRILLE_SLOT = 3.2


def grille_slot_centres():
    """The middles of the open slots between the slats, top to bottom (scene.pov places the slats alike)."""
    slats = int((GRILLE[3] - GRILLE[1]) // GRILLE_PITCH)
    first = GRILLE[1] + (GRILLE[3] - GRILLE[1] - slats * GRILLE_PITCH + GRILLE_PITCH - GRILLE_SLOT) / 2
    return [first + i * GRILLE_PITCH + GRILLE_PITCH / 2 for i in range(slats)]


# the valve lies under the slot nearest the grille's middle, so its glowing cathode shows through it
VALVE_Y = min(grille_slot_centres(), key=lambda y: abs(y - (GRILLE[1] + GRILLE[3]) / 2))

DRIVE_DIAL = centre("drive")                    # knob centre = dial centre = rectangle centre
OUTPUT_DIAL = centre("output")
DIAL_R = 51.0
KNOB_R = 25.0
SOURCE_NUT = centre("source")
LOAD_NUT = centre("load")
MOD_NUT = centre("mod")
LAMP = (614.0, 113.0)
LAMP_GLASS_R = 12.5
LAMP_BEZEL_R = 20.0
JACKS = [(150.0, 424.0, "INSTRUMENT"), (610.0, 424.0, "TO CONSOLE")]

# The knob sweeps 270 degrees clockwise from the lower left, 5 / 0 dB straight up.
KNOB_START_DEG = 225.0        # clockwise from 12 o'clock
KNOB_SWEEP_DEG = 270.0
KNOB_FRAMES = 64

PROGRAMS = ["STUDIO A · BASS", "CLEAN DI", "THUMP", "PUSH THE IRON", "SLOW BALLAD",
            "SYNTH WEIGHT", "808 GLUE", "KICK BODY", "DRUM BUS IRON"]

COLOURS = [  # enamel, name of the file
    ((0x8A, 0x8F, 0x93), "grey"),
    ((0x9F, 0xC7, 0xB4), "mint"),
    ((0x8F, 0xB3, 0xCF), "sky"),
    ((0xC9, 0xA3, 0xA3), "rose"),
]


def write_pov_include(path):
    """Writes the layout as POV-Ray declarations (panel units, y down as in the editor)."""
    lines = ["// written by layout.py; do not edit"]

    def v2(name, p):
        lines.append(f"#declare {name} = <{p[0]:.4f}, {p[1]:.4f}>;")

    def box(name, b):
        lines.append(f"#declare {name} = array[4] {{{b[0]}, {b[1]}, {b[2]}, {b[3]}}};")

    for k, (x, y, w, h) in RECT.items():
        lines.append(f"#declare Rect_{k} = array[4] {{{x}, {y}, {w}, {h}}};")
    lines.append(f"#declare TopBarH = {TOP_BAR_H};")
    box("Plate", PLATE)
    box("NamePlate", NAMEPLATE)
    box("ModPlate", MODPLATE)
    box("Grille", GRILLE)
    lines.append(f"#declare GrillePitch = {GRILLE_PITCH};")
    lines.append(f"#declare GrilleSlot = {GRILLE_SLOT};")
    lines.append(f"#declare ValveY = {VALVE_Y:.4f};")
    for tag, screws in (("PlateScrew", PLATE_SCREWS), ("ModScrew", MODPLATE_SCREWS)):
        lines.append(f"#declare {tag}s = array[{len(screws)}][3] {{" +
                     ", ".join(f"{{{x}, {y}, {a}}}" for x, y, a in screws) + "};")
    v2("DriveDial", DRIVE_DIAL)
    v2("OutputDial", OUTPUT_DIAL)
    lines.append(f"#declare DialR = {DIAL_R};")
    lines.append(f"#declare KnobR = {KNOB_R};")
    v2("SourceNut", SOURCE_NUT)
    v2("LoadNut", LOAD_NUT)
    v2("ModNut", MOD_NUT)
    v2("Lamp", LAMP)
    lines.append(f"#declare LampGlassR = {LAMP_GLASS_R};")
    lines.append(f"#declare LampBezelR = {LAMP_BEZEL_R};")
    lines.append(f"#declare Jacks = array[{len(JACKS)}][2] {{" +
                 ", ".join(f"{{{x}, {y}}}" for x, y, _ in JACKS) + "};")
    lines.append("#declare EnamelColour = array[4] {" +
                 ", ".join("<%d, %d, %d> / 255" % c for c, _ in COLOURS) + "};")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
