# The English texts of the Linux program as the Windows program writes them: the help
# is named as it is typed in a command prompt, where /? needs no quotes.
s|^romweld alone, or romweld '/?' (quote /? in a shell), shows this help$|romweld alone, or romweld /?, shows this help (this message)|
s|^Err:The start-up options are wrong\. "romweld '/?'" shows the help message\.$|Err:The start-up options are wrong. "romweld /?" shows the help message.|
