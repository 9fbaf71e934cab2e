# Distinct words in order of first appearance, ASCII case folded, with both
# totals: the job of slova, as a user might write it in awk.
BEGIN { RS = "[\t\n\v\f\r ]+"; FS = "\n" }
$0 != "" {
    tokens++
    if (match($0, /^[0-9A-Za-\376]+/)) w = substr($0, 1, RLENGTH); else w = ""
    k = toupper(w)
    if (!(k in seen)) { seen[k] = 1; order[++n] = w }
}
END {
    for (i = 1; i <= n; i++) printf "%s\r\n", order[i] > "text.out"
    printf "\r\n\r\nPocet slov: %d\r\nPocet ruznych slov: %d\r\n", tokens, n > "text.out"
    printf "Pocet slov: %d\r\nPocet ruznych slov: %d\r\n", tokens, n
}
