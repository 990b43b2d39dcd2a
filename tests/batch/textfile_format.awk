# SPDX-License-Identifier: GPL-3.0-or-later
# Checks a file against the Prometheus text exposition format (0.0.4) as
# the node exporter's textfile collector reads it, and prints one line per
# fault; nothing for a good file.  The file must end with a line end (the
# caller checks that); each line is a comment, HELP, TYPE or a sample:
#   # HELP name text          at most once per name
#   # TYPE name gauge         at most once, before the name's first sample
#   name{label="value",...} value [timestamp]
# The samples of one family stand together, and no series comes twice.
# Usage: awk -f textfile_format.awk FILE
function fault(text) {
  printf "line %d: %s: %s\n", NR, text, $0
  faults++
}
# The family a sample belongs to: a histogram's or summary's _bucket,
# _sum and _count belong to their base name.
function family(name, base) {
  base = name
  if (sub(/_(bucket|sum|count)$/, "", base) && (type[base] == "histogram" || type[base] == "summary"))
    return base
  return name
}
BEGIN {
  name_re = "[a-zA-Z_:][a-zA-Z0-9_:]*"
  label_re = "[a-zA-Z_][a-zA-Z0-9_]*=\"([^\"\\\\\n]|\\\\[\\\\\"n])*\""
  labels_re = "\\{(" label_re "(," label_re ")*,?)?\\}"
  value_re = "([-+]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][-+]?[0-9]+)?|[-+]?Inf|NaN)"
  sample_re = "^" name_re "(" labels_re ")?[ \t]+" value_re "([ \t]+-?[0-9]+)?[ \t]*$"
}
/^[ \t]*$/ { next }
/^#/ {
  if ($2 == "HELP" || $2 == "TYPE") {
    if ($3 !~ "^" name_re "$") { fault("no metric name"); next }
    if ($2 == "HELP") {
      if (help[$3]++) fault("a second HELP line")
      if ($0 ~ /\\[^\\n]/ || $0 ~ /\\$/) fault("an escape that HELP does not know")
    } else {
      if ($4 !~ /^(counter|gauge|histogram|summary|untyped)$/ || NF != 4) fault("no such type")
      if ($3 in type) fault("a second TYPE line")
      if (seen[$3]) fault("TYPE after the samples")
      type[$3] = $4
    }
    if (last != "" && last != $3 && done[$3]) fault("the family " $3 " stands in two places")
    if (last != $3 && last != "") done[last] = 1
    last = $3
  }
  next
}
{
  if ($0 !~ sample_re) { fault("not a sample"); next }
  name = $0
  sub(/[{ \t].*/, "", name)
  series = $0
  sub(/[ \t]+[^ \t]+([ \t]+-?[0-9]+)?[ \t]*$/, "", series)
  if (series in series_seen) fault("the series comes twice")
  series_seen[series] = 1
  labels = series
  if (sub(/^[^{]*\{/, "", labels)) {
    sub(/\}$/, "", labels)
    split("", label_seen)
    while (match(labels, "^" label_re)) {
      label = substr(labels, 1, index(labels, "=") - 1)
      if (label in label_seen) fault("the label " label " comes twice")
      if (label ~ /^__/) fault("a reserved label name")
      label_seen[label] = 1
      labels = substr(labels, RLENGTH + 1)
      sub(/^,/, "", labels)
    }
  }
  f = family(name)
  if (last != "" && last != f && done[f]) fault("the family " f " stands in two places")
  if (last != f && last != "") done[last] = 1
  last = f
  seen[f] = 1
}
END { exit faults > 0 }
