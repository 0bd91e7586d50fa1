// Network tests live in this folder.
