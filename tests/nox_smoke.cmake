# The console front end as a user runs it: create a database, refuse to overwrite it,
# pass the start-up checks, run a plan's list stage, drain it, and run automatically
# until interrupted.
set(folder "${WORK}/nox-smoke")
file(REMOVE_RECURSE "${folder}")
file(MAKE_DIRECTORY "${folder}")

function(nox expected_rc)
  execute_process(COMMAND "${NOX}" --folder "${folder}" ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE err TIMEOUT 60)
  if(NOT rc STREQUAL expected_rc)
    message(FATAL_ERROR "mossgrove-nox ${ARGN}: exit ${rc}, expected ${expected_rc}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

function(expect text)
  string(FIND "${out}${err}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "expected \"${text}\" in:\n${out}\n${err}")
  endif()
endfunction()

execute_process(COMMAND "${NOX}" --create-database "${folder}/mv.mdb" RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "--create-database failed (${rc}): ${out}")
endif()
execute_process(COMMAND "${NOX}" --create-database "${folder}/mv.mdb" RESULT_VARIABLE rc ERROR_VARIABLE err)
if(rc EQUAL 0)
  message(FATAL_ERROR "--create-database overwrote an existing file")
endif()

nox(0)
expect("启动检查通过")

# One usable plan, one whose rules are incomplete, and an article waiting.
execute_process(COMMAND sqlite3 "${folder}/mv.mdb"
  "INSERT INTO rule_c(name,Urllist,RLlisttitle,pagesname,pagesitem) VALUES('c','http://127.0.0.1:9/list','<a href=\"<%fileid%>\">','p','<@p@>正文<@/p@>');
   INSERT INTO rule_key(name) VALUES('k');
   INSERT INTO rule_post(name,URLpost,ptitle) VALUES('w','http://127.0.0.1:9/post','title');
   INSERT INTO plan(name,g_id,rulecj,rulemg,rulepost,plandelay) VALUES('示例',1,1,1,1,1);
   INSERT INTO plan(name,g_id,rulecj) VALUES('不完整',1,1);
   INSERT INTO list(planid,title,link) VALUES(1,'第一篇','http://127.0.0.1:9/1.html');"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "sqlite3 could not prepare the folder")
endif()

# Nothing answers on the list address: the list stage fails, and says so in its exit code.
nox(6 --list 1)
expect("执行：采集目录开始")
expect("状态：未获得列表内容，操作停止！")
expect("状态：运行已停止")

nox(4 --list 2)
expect("警告：方案（不完整）的“中间规则”未设置，请修改！")
nox(4 --list 99)
nox(2 --article)
# "/auto" is an argument of its own in any position and letter case; an option's value
# that looks like it is just a value.
nox(2 --list 1 /AUTO)
nox(4 --article --plan /auto1)
expect("错误：未找到该方案（/auto1）")

# Page text reaches the terminal without its control characters: an article title
# carrying a terminal escape and a bell is printed with them replaced.
string(ASCII 27 esc)
string(ASCII 7 bel)
execute_process(COMMAND sqlite3 "${folder}/mv.mdb"
  "INSERT INTO list(planid,title,link) VALUES(1,'标题' || char(27) || ']0;pwned' || char(7) || '尾','http://127.0.0.1:9/0.html');"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "sqlite3 could not add the article")
endif()
nox(5 --article 2 --plan 1)
expect("执行：开始处理文章： 标题")
expect("]0;pwned")
string(FIND "${out}${err}" "${esc}" at_esc)
string(FIND "${out}${err}" "${bel}" at_bel)
if(NOT at_esc EQUAL -1 OR NOT at_bel EQUAL -1)
  message(FATAL_ERROR "control characters reached the terminal:\n${out}")
endif()

# Nothing answers on the article's address: the article fails (page collection) and is
# never marked as sent; the drain goes on until nothing is left and reports the first
# failure (the list stage's) in its exit code.
nox(6 --drain 1)
expect("执行：开始处理文章： 第一篇")
execute_process(COMMAND sqlite3 "${folder}/mv.mdb" "SELECT errflag, postflag, actionflag FROM list WHERE id=1"
                OUTPUT_VARIABLE row)
string(STRIP "${row}" row)
if(NOT row STREQUAL "2|0|1")
  message(FATAL_ERROR "article row after --drain: ${row}")
endif()

# Automatic operation (asked for by a trailing /Auto) until interrupted, then the ticks
# are saved. (--foreground: one interrupt, as Ctrl-C gives; a second one would end the
# program at once.)
execute_process(COMMAND timeout --foreground --preserve-status -s INT 8 "${NOX}" --folder "${folder}" --plans 1 /Auto
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 130)
  message(FATAL_ERROR "--auto ended with ${rc}:\n${out}\n${err}")
endif()
expect("执行：采集目录开始")
execute_process(COMMAND sqlite3 "${folder}/mv.mdb" "SELECT recplansel FROM base" OUTPUT_VARIABLE saved)
string(STRIP "${saved}" saved)
if(NOT saved STREQUAL ",1")
  message(FATAL_ERROR "ticked plans not saved: '${saved}'")
endif()

file(REMOVE "${folder}/mv.mdb")
nox(1)
expect("程序文件夹中缺少数据库文件mv.mdb")
file(REMOVE_RECURSE "${folder}")
