# Writes the Debian changelog of the package from CHANGELOG.md: one entry per
# release, newest first, each bullet as a "  * " line. The date of an entry
# is its release date at midnight UTC, so the output depends on nothing but
# the inputs. Fails when the newest release is not VERSION, so that a version
# bump without its changelog entry does not build.
#
#   cmake -DINPUT=CHANGELOG.md -DOUTPUT=changelog.Debian -DVERSION=0.5.0
#         -DREVISION=1 "-DMAINTAINER=Name <email>" -P debian_changelog.cmake
file(READ "${INPUT}" input)

set(weekdays Sun Mon Tue Wed Thu Fri Sat)
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)

# "Thu, 17 Dec 2026 00:00:00 +0000" for 2026-12-17 (Sakamoto's weekday rule).
function(rfc2822_date iso out)
  string(REGEX MATCH "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$" _ "${iso}")
  set(y ${CMAKE_MATCH_1})
  math(EXPR m "1${CMAKE_MATCH_2} - 100")
  math(EXPR d "1${CMAKE_MATCH_3} - 100")
  if(m LESS 1 OR m GREATER 12 OR d LESS 1 OR d GREATER 31)
    message(FATAL_ERROR "${INPUT}: ${iso} is not a date")
  endif()
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR i "${m} - 1")
  list(GET offsets ${i} t)
  if(m LESS 3)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR w "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${t} + ${d}) % 7")
  list(GET weekdays ${w} day_name)
  list(GET months ${i} month_name)
  string(REGEX MATCH "^[0-9]+" year "${iso}")
  if(d LESS 10)
    set(d "0${d}")
  endif()
  set(${out} "${day_name}, ${d} ${month_name} ${year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

set(text "")
set(version "")
set(newest "")
set(trailer "")
# Line by line without CMake lists, which would split at ";" and join at "[".
string(APPEND input "\n")
while(NOT input STREQUAL "")
  string(FIND "${input}" "\n" end)
  string(SUBSTRING "${input}" 0 ${end} line)
  math(EXPR end "${end} + 1")
  string(SUBSTRING "${input}" ${end} -1 input)
  string(REGEX REPLACE "\r$" "" line "${line}")
  if(line MATCHES "^## \\[([^]]+)\\] - ([0-9-]+)$")
    string(APPEND text "${trailer}")
    set(version ${CMAKE_MATCH_1})
    rfc2822_date(${CMAKE_MATCH_2} date)
    if(newest STREQUAL "")
      set(newest ${version})
    endif()
    string(APPEND text "sedgeway (${version}-${REVISION}) unstable; urgency=medium\n\n")
    set(trailer "\n -- ${MAINTAINER}  ${date}\n\n")
  elseif(line MATCHES "^## ")
    # A section without a release date (such as "Unreleased") is not packaged.
    string(APPEND text "${trailer}")
    set(version "")
    set(trailer "")
  elseif(version STREQUAL "")
  elseif(line MATCHES "^- (.*)$")
    string(APPEND text "  * ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^  +(.*)$")
    string(APPEND text "    ${CMAKE_MATCH_1}\n")
  endif()
endwhile()
string(APPEND text "${trailer}")

if(NOT newest STREQUAL VERSION)
  message(FATAL_ERROR "${INPUT}: the newest release is '${newest}', not ${VERSION}: "
                      "add a section '## [${VERSION}] - YYYY-MM-DD'")
endif()
string(REGEX REPLACE "\n+$" "\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
