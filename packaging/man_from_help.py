#!/usr/bin/python3
"""Writes a program's man page from its --help text, so the two never differ.

usage: /usr/bin/python3 packaging/man_from_help.py PROGRAM NAME SUMMARY VERSION > PROGRAM.1

The help text is read as our command-line tools write it:
  - "usage: ..." and the lines under it, indented, are the synopsis;
  - the paragraphs up to the first heading are the description;
  - a line ending in ':' at the left margin is a heading; under it, an option line is indented and starts
    with '-': the option, two or more spaces, its description, continued on lines indented further (a
    continuation that starts with a capital letter starts a new line);
  - paragraphs after the last option block are notes.
The date is that of SOURCE_DATE_EPOCH (else today), so the page of a commit is the same on every build.
"""
import datetime, os, re, subprocess, sys


def roff(text):
    """Text for a roff line: backslashes and hyphens escaped, no leading control character."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + text if text[:1] in (".", "'") else text


def bold_options(text):
    """The options named in a text, in bold."""
    return re.sub(r"(?<![\w\\])((?:\\-){1,2}[a-z][\w\\-]*)", r"\\fB\1\\fR", text)


def main():
    if len(sys.argv) != 5:
        sys.exit("man_from_help: usage: man_from_help.py PROGRAM NAME SUMMARY VERSION")
    program, name, summary, version = sys.argv[1:]
    done = subprocess.run([program, "--help"], capture_output=True, text=True)
    if done.returncode != 0 or not done.stdout.strip():
        sys.exit(f"man_from_help: {program} --help failed (exit {done.returncode})")
    lines = done.stdout.rstrip("\n").split("\n")

    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", datetime.datetime.now().timestamp()))
    date = datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc).strftime("%Y-%m-%d")
    out = [f'.TH {name.upper()} 1 "{date}" "{version}" "User Commands"',
           ".SH NAME", f"{roff(name)} \\- {roff(summary)}"]

    i = 0
    if not lines[0].lower().startswith("usage:"):
        sys.exit(f"man_from_help: {program} --help does not start with 'usage:'")
    out.append(".SH SYNOPSIS")
    first = True
    while i < len(lines) and lines[i].strip() and (first or lines[i].startswith(" ")):
        text = re.sub(r"^usage:\s*", "", lines[i].strip(), flags=re.I)
        out += ([] if first else [".br"]) + [bold_options(roff(text))]
        first = False
        i += 1

    section = ".SH DESCRIPTION"
    paragraph, option = [], None

    def flush():
        nonlocal paragraph, option
        if paragraph:
            out.extend([".PP", bold_options(roff(" ".join(paragraph)))])
        if option:
            term, parts = option
            out.extend([".TP", bold_options(roff(term))])
            for k, part in enumerate(parts):
                out.extend(([".br"] if k else []) + [bold_options(roff(part))])
        paragraph, option = [], None

    headings = 0
    for line in lines[i:]:
        if not line.strip():
            flush()
            continue
        if re.match(r"^\S.*:$", line):  # a heading
            flush()
            headings += 1
            out.append(".SH OPTIONS" if headings == 1 else "")
            out.append(f'.SS "{roff(line[:-1])}"')
            section = None
            continue
        indent = len(line) - len(line.lstrip())
        found = re.match(r"^\s+(-\S.*?)(?:\s{2,}(.*))?$", line)
        if found and indent <= 4:  # an option
            flush()
            option = (found[1], [re.sub(r"\s{2,}", " ", found[2])] if found[2] else [])
        elif option and indent > 4:  # its description goes on
            text = re.sub(r"\s{2,}", " ", line.strip())
            if option[1] and not text[:1].isupper():
                option[1][-1] += " " + text
            else:
                option[1].append(text)
        else:  # prose
            if option:
                flush()
            if indent == 0 and section is None and headings and not paragraph:
                out.append(".SH NOTES")
                section = ".SH NOTES"
            elif section == ".SH DESCRIPTION":
                out.append(section)
                section = "description"
            paragraph.append(line.strip())
    flush()
    print("\n".join(line for line in out if line))


main()
