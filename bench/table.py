"""The benchmark's tables, as lines: every column as wide as its widest
cell, a rule of dashes under the head; the first column left-aligned, the
last (the verdict) as it is, the others right-aligned."""


def table_lines(head, rows):
    widths = [max(len(r[i]) for r in rows + [head]) for i in range(len(head))]
    lines = []
    for r in [head, ["-" * w for w in widths]] + rows:
        cells = [r[0].ljust(widths[0])] + [c.rjust(w) for c, w in zip(r[1:-1], widths[1:-1])] + [r[-1]]
        lines.append("  ".join(cells).rstrip())
    return lines


def publish(lines, results):
    """Prints the lines and appends them to the results file."""
    text = "\n".join(lines) + "\n"
    print(text, end="")
    with open(results, "a") as f:
        f.write(text)
