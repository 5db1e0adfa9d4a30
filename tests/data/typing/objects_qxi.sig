external ( + ) : int -> int -> int = "%addint"
val ( - ) : int -> int -> int
external ( = ) : 'a -> 'a -> bool = "%equal"
val ( < ) : int -> int -> bool
val ( ^ ) : string -> string -> string
class type printable = object method print : string end
class type named_printable =
  object method name : string method print : string end
class type ['a] container =
  object method add : 'a -> unit method items : 'a list end
class virtual shape :
  ?colour:string ->
  string ->
  object
    val mutable moves : int
    val name : string
    method virtual area : int
    method colour : string
    method move : unit
    method moves : int
    method name : string
    method print : string
  end
class square :
  ?colour:string ->
  int ->
  object
    val mutable side : int
    method area : int
    method colour : string
    method grow : int -> unit
    method move : unit
    method moves : int
    method name : string
    method print : string
  end
class rectangle :
  width:int ->
  height:int ->
  object
    method area : int
    method colour : string
    method is_square : bool
    method move : unit
    method moves : int
    method name : string
    method perimeter : int
    method print : string
  end
val sq : square
val shapes : shape list
class point :
  int ->
  int ->
  object ('a)
    method equal : 'a -> bool
    method moved : int -> int -> 'a
    method x : int
    method y : int
  end
class labelled_point :
  int ->
  int ->
  string ->
  object ('a)
    method equal : 'a -> bool
    method moved : int -> int -> 'a
    method print : string
    method x : int
    method y : int
  end
class ['a] stack :
  'a list ->
  object
    method add : 'a -> unit
    method fold : ('b -> 'a -> 'b) -> 'b -> 'b
    method items : 'a list
    method pop : 'a option
  end
class ['a] queue : object method add : 'a -> unit method items : 'a list end
class counter_stack :
  object
    method add : int -> unit
    method fold : ('b -> int -> 'b) -> 'b -> 'b
    method items : int list
    method pop : int option
    method pushes : int
  end
val total : int
val as_container : int stack -> int container
val get_x : < x : 'a; .. > -> 'a
val distance : < x : int; y : int; .. > -> int
val print_all : #printable list -> string
val origin : < shift : int -> int; x : int >
val wrap : (< print : string; .. > as 'a) -> < inner : 'a; print : string >
type canvas
type colour = private Black | White | Grey of int
val canvas : int -> canvas
val draw : canvas -> #printable -> unit
val grey : int -> colour
class subject :
  object method attach : observer -> unit method notify : unit end
and observer :
  string ->
  object
    method name : string
    method seen : int
    method update : subject -> unit
  end
module type NAMED = sig val name : string end
module Tagged :
  functor (N : NAMED) ->
    sig class tagged : object method tag : string end end
module Tag_a : sig class tagged : object method tag : string end end
val tag : string
