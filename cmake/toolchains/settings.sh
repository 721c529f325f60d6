# The settings of the toolchain files that the scripts read: each linux-ARCH.txt names
# the Debian package of its cross compilers (ROMWELD_CROSS_PACKAGE), which CI installs
# and dist/release.sh asks for, and what `file` says of a program built with it
# (ROMWELD_CROSS_FILE), which the tests of the builds and the downloads check. Sourced:
#   . cmake/toolchains/settings.sh

# toolchain_setting NAME [FILE...]: the value of each `set(NAME VALUE)` line of the files
# (or of standard input), one a line, without the quotes around it.
toolchain_setting() {
  sed -n "s/^set($1 \"\\{0,1\\}\\([^\")]*\\)\"\\{0,1\\})[[:space:]]*\$/\\1/p" "${@:2}"
}
