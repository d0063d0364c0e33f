// libquorvel.so is the core archive linked whole; this unit only gives the target a source of its own.
