// The verbs of ferry, one line each: FERRY_VERB(name) stands for the function
// add_<name>_verb(CLI::App&, CliContext&) that the verb's own file cli/verb_<name>.cpp
// defines. main.cpp includes this list twice (declarations, then registration);
// a new verb adds its file and one line here.
FERRY_VERB(info)
FERRY_VERB(ls)
FERRY_VERB(format)
FERRY_VERB(get)
FERRY_VERB(put)
FERRY_VERB(mkdir)
FERRY_VERB(rmdir)
FERRY_VERB(rm)
FERRY_VERB(check)
FERRY_VERB(convert)
FERRY_VERB(cat)
FERRY_VERB(label)
FERRY_VERB(attr)
FERRY_VERB(mv)
FERRY_VERB(mount)
FERRY_VERB(unmount)
