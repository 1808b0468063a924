#!/usr/bin/env python3
"""Renders a manual page written in a small markdown-like form into troff (man macros).

    render_man.py SOURCE OUTPUT VERSION

The source:
    % torvikd 8 "Torvik data hub"    title line: name, section, manual name
    # NAME                           a section heading; "## Text" a sub-heading
    Text lines                       a paragraph; a blank line ends it
    : **--port** *N*                 a tagged paragraph: the tag, then its text lines
        indented lines               shown as they stand (examples)
In text, **bold** and *italic* are marked, and `code` is bold.
"""
import re
import sys


def escape(text):
    text = text.replace("\\", "\\e").replace("-", "\\-")
    # A line starting with a dot or an apostrophe would be read as a request.
    return re.sub(r"^([.'])", r"\\&\1", text)


def inline(text):
    text = escape(text)
    text = re.sub(r"\*\*([^*]+)\*\*", r"\\fB\1\\fR", text)
    text = re.sub(r"`([^`]+)`", r"\\fB\1\\fR", text)
    return re.sub(r"\*([^*]+)\*", r"\\fI\1\\fR", text)


def render(lines, version):
    out = []
    state = "start"  # start, text, example

    def end_example():
        nonlocal state
        if state == "example":
            out.append(".RE\n.fi")
            state = "start"

    for line in lines:
        title = re.match(r'^% (\S+) (\w+) "(.*)"$', line)
        heading = re.match(r"^(#+) (.*)$", line)
        if title:
            name, section, manual = title.groups()
            out.append(f'.TH "{name.upper()}" "{section}" "" "Torvik {version}" "{manual}"')
        elif heading:
            end_example()
            macro = ".SH" if len(heading.group(1)) == 1 else ".SS"
            out.append(f'{macro} "{inline(heading.group(2))}"')
            state = "start"
        elif line.startswith(": "):
            end_example()
            out.append(".TP\n" + inline(line[2:]))
            state = "text"
        elif line.startswith("    "):
            if state != "example":
                out.append(".PP\n.nf\n.RS 4")
                state = "example"
            out.append(escape(line[4:]))
        elif not line.strip():
            end_example()
            state = "start"
        else:
            end_example()
            if state == "start":
                out.append(".PP")
                state = "text"
            out.append(inline(line))
    end_example()
    return "\n".join(out) + "\n"


def main():
    source, output, version = sys.argv[1:4]
    with open(source, encoding="utf-8") as f:
        lines = f.read().splitlines()
    with open(output, "w", encoding="utf-8") as f:
        f.write(render(lines, version))


if __name__ == "__main__":
    main()
