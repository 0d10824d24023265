# /etc/cron.d/vostrel: the catch-all run of vostrel-hook behind binkd, for
# the pairs whose files came in two sessions or that a failed run left.
# Nothing runs until the line below is enabled: remove the "#" at its start,
# with FROMDIR and TODIR as binkd.cfg's exec lines give them. See vostrel(1).
#*/10 * * * * ftn /usr/bin/vostrel-hook /var/spool/ftn/inb /var/spool/ftn/tic
